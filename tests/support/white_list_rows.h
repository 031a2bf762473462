// The white list's rows as another reader sees them. Header only: the
// suites that use it link SQLite themselves.
#pragma once

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "support/test_sqlite_vfs.h"

namespace svtest {

// The list's rows read by a connection of its own (out of the faults'
// reach): path -> md5. A database that cannot be read is a test failure.
inline std::map<std::string, std::string> ListedIn(const std::string& db) {
  std::map<std::string, std::string> entries;
  sqlite3* raw = nullptr;
  sqlite3_stmt* stmt = nullptr;
  const bool opened = sqlite3_open_v2(db.c_str(), &raw, SQLITE_OPEN_READONLY, PlainSqliteVfs()) == SQLITE_OK &&
                      sqlite3_prepare_v2(raw, "select path, md5 from white_list", -1, &stmt, nullptr) == SQLITE_OK;
  EXPECT_TRUE(opened) << db << ": " << sqlite3_errmsg(raw);
  int rc = SQLITE_ROW;
  while (opened && (rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    entries[std::string(static_cast<const char*>(sqlite3_column_blob(stmt, 0)),
                        static_cast<std::size_t>(sqlite3_column_bytes(stmt, 0)))] =
        reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1));
  }
  EXPECT_TRUE(!opened || rc == SQLITE_DONE) << sqlite3_errstr(rc);
  sqlite3_finalize(stmt);
  sqlite3_close(raw);
  return entries;
}

}  // namespace svtest
