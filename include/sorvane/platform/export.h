// Symbol visibility for the project's shared libraries. Each library defines
// its own API macro, here too, so that no folder includes another's header
// for a macro.
#pragma once

#if defined(_WIN32)
#define SV_DLL_EXPORT __declspec(dllexport)
#define SV_DLL_IMPORT __declspec(dllimport)
#else
#define SV_DLL_EXPORT __attribute__((visibility("default")))
#define SV_DLL_IMPORT __attribute__((visibility("default")))
#endif

// Each library's API: exported while that library is built (its CMake
// target defines the *_BUILDING name), imported by everyone else.

// the module (Sorvane)
#if defined(SORVANE_BUILDING)
#define SORVANE_API SV_DLL_EXPORT
#else
#define SORVANE_API SV_DLL_IMPORT
#endif

// the utility library (oruUtil)
#if defined(ORU_BUILDING)
#define ORU_API SV_DLL_EXPORT
#else
#define ORU_API SV_DLL_IMPORT
#endif

// the common library (ModuleCommon)
#if defined(MODULECOMMON_BUILDING)
#define MODULECOMMON_API SV_DLL_EXPORT
#else
#define MODULECOMMON_API SV_DLL_IMPORT
#endif

// the network sink (vestraNetWork)
#if defined(VESTRANETWORK_BUILDING)
#define VESTRANETWORK_API SV_DLL_EXPORT
#else
#define VESTRANETWORK_API SV_DLL_IMPORT
#endif

// the Windows operations, built into the module
#if defined(WINOPS_BUILDING)
#define WINOPS_API SV_DLL_EXPORT
#else
#define WINOPS_API SV_DLL_IMPORT
#endif

#if defined(__clang__)
// clang knows only one printf family; the fuzzers are its only builds.
#define SV_PRINTF_LIKE(fmt_index, args_index) __attribute__((format(printf, fmt_index, args_index)))
#elif defined(__GNUC__)
// gnu_printf: mingw's formats are checked as the C99 ones its runtime uses.
#define SV_PRINTF_LIKE(fmt_index, args_index) __attribute__((format(gnu_printf, fmt_index, args_index)))
#else
#define SV_PRINTF_LIKE(fmt_index, args_index)
#endif
