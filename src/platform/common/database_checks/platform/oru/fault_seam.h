// Transitional stand-in for the database layer alone (see
// database_checks.h): the name sqlite_connection.cpp still asks. The tests'
// fault seam itself is tests/support/fault_seam.h.
#pragma once

#include "platform/common/database_checks/database_checks.h"

namespace oru {
namespace database_checks {

class CFaultSeam {
 public:
  enum Op : unsigned { OpDatabase = 1u << 8 };

  static bool Check(Op) {
#if defined(SORVANE_FAULT_INJECTION)
    sv_common::IDatabaseChecks* checks = sv_common::InstalledDatabaseChecks();
    return checks != nullptr && checks->DatabaseOperationFails(LastCode());
#else
    return false;
#endif
  }
  static int Code() { return LastCode(); }

 private:
  static int& LastCode() {
    static thread_local int code = 0;
    return code;
  }
};

}  // namespace database_checks

using database_checks::CFaultSeam;

}  // namespace oru
