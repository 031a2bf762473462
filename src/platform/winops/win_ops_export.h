// Symbol visibility of the Windows operations. They are built into the
// module's library, which defines WINOPS_BUILDING, and tests install their
// own through the exported entry.
#pragma once
#include "platform/export.h"

#if defined(WINOPS_BUILDING)
#define WINOPS_API SV_DLL_EXPORT
#else
#define WINOPS_API SV_DLL_IMPORT
#endif
