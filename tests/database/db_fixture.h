// A fresh webshell.db in a scratch directory, plus raw SQLite access for
// setting up tables the way older versions left them.
#pragma once

#include <sqlite3.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "database/sorvane_database.h"
#include "support/temp_agent.h"
#include "support/test_sqlite_vfs.h"

namespace svtest {

class DbTest : public ::testing::Test {
 protected:
  void SetUp() override { m_path = m_dir + "/webshell.db"; }
  void TearDown() override {
    m_db.Close();
    RemoveTree(m_dir);
  }

  // Runs SQL on its own connection to the file.
  void Raw(const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open(m_path.c_str(), &db));
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    const std::string message = error != nullptr ? error : "";
    sqlite3_free(error);
    sqlite3_close(db);
    ASSERT_EQ(SQLITE_OK, rc) << sql << ": " << message;
  }

  // One text column of every row of a query, NULL as "<null>".
  std::vector<std::string> RawColumn(const std::string& sql) {
    std::vector<std::string> out;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(m_path.c_str(), &db, SQLITE_OPEN_READONLY, PlainSqliteVfs()) != SQLITE_OK) return out;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK) {
      while (sqlite3_step(stmt) == SQLITE_ROW) {
        const unsigned char* text = sqlite3_column_text(stmt, 0);
        out.push_back(text != nullptr ? reinterpret_cast<const char*>(text) : "<null>");
      }
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return out;
  }

  std::vector<std::string> Columns() { return RawColumn("select name from pragma_table_info('webshell_quarantine')"); }

  void OpenAndInit() {
    ASSERT_TRUE(m_db.Open(m_path)) << m_db.GetError();
    ASSERT_TRUE(m_db.InitTables()) << m_db.GetError();
  }

  std::string m_dir = MakeTempDir();
  std::string m_path;
  CSorvaneDatabase m_db;
};

}  // namespace svtest
