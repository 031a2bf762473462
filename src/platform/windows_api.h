// The one header that includes <windows.h>; Windows-only sources include it.
#pragma once

#ifndef _WIN32
#error "windows_api.h is for Windows sources only"
#endif

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
