/*
 * Marks symbols as exported while the library is built, imported otherwise.
 */
#pragma once
#include "platform/export.h"

#if defined(VESTRANETWORK_BUILDING)
#define VESTRANETWORK_API SV_DLL_EXPORT
#else
#define VESTRANETWORK_API SV_DLL_IMPORT
#endif
