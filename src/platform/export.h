// Symbol visibility for the project's shared libraries. Each library defines
// its own API macro from these: exported while it is built, imported by users.
#pragma once

#if defined(_WIN32)
#define SV_DLL_EXPORT __declspec(dllexport)
#define SV_DLL_IMPORT __declspec(dllimport)
#else
#define SV_DLL_EXPORT __attribute__((visibility("default")))
#define SV_DLL_IMPORT __attribute__((visibility("default")))
#endif

#if defined(__clang__)
// clang knows only one printf family; the fuzzers are its only builds.
#define SV_PRINTF_LIKE(fmt_index, args_index) __attribute__((format(printf, fmt_index, args_index)))
#elif defined(__GNUC__)
// gnu_printf: mingw's formats are checked as the C99 ones its runtime uses.
#define SV_PRINTF_LIKE(fmt_index, args_index) \
  __attribute__((format(gnu_printf, fmt_index, args_index)))
#else
#define SV_PRINTF_LIKE(fmt_index, args_index)
#endif
