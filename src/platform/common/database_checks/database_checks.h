// Transitional: the database layer (sqlite_connection.cpp, sqlite_fence.cpp)
// still asks two test questions itself, by the names of the tests' fault
// seam and path fence. Until tests give SQLite a file layer of their own,
// the tests' Env answers them: it implements this interface too, and the
// stand-ins of platform/oru/ in this folder find it on the installed Env.
// Builds without the test hooks answer "no" without asking.
#pragma once

#if defined(SORVANE_FAULT_INJECTION)

#include "platform/common/common_export.h"

namespace sv_common {

class MODULECOMMON_API IDatabaseChecks {
 public:
  virtual ~IDatabaseChecks();
  // True when this database operation must fail; `code` is then the
  // SQLite code to fail with.
  virtual bool DatabaseOperationFails(int& code) = 0;
  // True when SQLite must not touch the file `name`.
  virtual bool RefusesDatabaseFile(const char* name) = 0;
};

// The installed Env's answers; null when it gives none.
MODULECOMMON_API IDatabaseChecks* InstalledDatabaseChecks();

}  // namespace sv_common

#endif
