// CSqliteDb with the connection that derived classes use in view of tests.
#pragma once

#include "platform/common/sqlite_db.h"

namespace svtest {

class TestDb : public CSqliteDb {
 public:
  oru::ISqliteDB* Conn() { return m_pDb; }
};

}  // namespace svtest
