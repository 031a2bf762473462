/*
 * Under fault injection, cross-casts the installed Env on each call, so no earlier answer is
 * cached.
 */
#include "platform/common/database_checks/database_checks.h"

#if defined(SORVANE_FAULT_INJECTION)

#include "platform/oru/env.h"

namespace sv_common {

IDatabaseChecks::~IDatabaseChecks() = default;

IDatabaseChecks* InstalledDatabaseChecks() { return dynamic_cast<IDatabaseChecks*>(&oru::Env()); }

}  // namespace sv_common

#endif
