// Defence in depth for a process that runs as SYSTEM among folders that
// other users can write: what the system offers beyond the module's own
// checks.
#pragma once

#include "platform/export.h"

namespace oru {

// Windows: turns the process's redirection-trust policy on, so that the
// system itself follows no junction that a user without administrators'
// rights made. 0 once on; otherwise the Windows error (ERROR_PROC_NOT_FOUND
// where the system has no such policy, as older Windows and Wine). Linux:
// 0, nothing to do.
ORU_API int EnableRedirectionTrust();

}  // namespace oru
