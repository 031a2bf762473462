/*
 * Exports the marked symbols where SORVANE_BUILDING is defined and imports them elsewhere.
 */
#pragma once
#include "platform/export.h"

#if defined(SORVANE_BUILDING)
#define SORVANE_API SV_DLL_EXPORT
#else
#define SORVANE_API SV_DLL_IMPORT
#endif
