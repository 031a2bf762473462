/*
 * Exports the marked symbols where MODULECOMMON_BUILDING is defined, else imports them.
 */
#pragma once
#include "platform/export.h"

#if defined(MODULECOMMON_BUILDING)
#define MODULECOMMON_API SV_DLL_EXPORT
#else
#define MODULECOMMON_API SV_DLL_IMPORT
#endif
