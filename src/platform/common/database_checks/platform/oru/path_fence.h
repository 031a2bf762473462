// Transitional stand-in for the database layer alone (see
// database_checks.h): the name sqlite_fence.cpp still asks. The tests' path
// fence itself is tests/support/path_fence.h.
#pragma once

#include <string>

#include "platform/common/database_checks/database_checks.h"

namespace oru {
namespace database_checks {

class CPathFence {
 public:
  static bool Enabled() {
#if defined(SORVANE_FAULT_INJECTION)
    return true;
#else
    return false;
#endif
  }
  static bool Refuses(const std::string& path) {
#if defined(SORVANE_FAULT_INJECTION)
    sv_common::IDatabaseChecks* checks = sv_common::InstalledDatabaseChecks();
    return checks != nullptr && checks->RefusesDatabaseFile(path.c_str());
#else
    (void)path;
    return false;
#endif
  }
};

}  // namespace database_checks

using database_checks::CPathFence;

}  // namespace oru
