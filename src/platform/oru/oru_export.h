/*
 * Makes ORU_API export when ORU_BUILDING is defined, and import otherwise.
 */
#pragma once
#include "platform/export.h"

#if defined(ORU_BUILDING)
#define ORU_API SV_DLL_EXPORT
#else
#define ORU_API SV_DLL_IMPORT
#endif
