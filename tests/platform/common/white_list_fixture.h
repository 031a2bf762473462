// The white list of a scratch agent, and its database as another reader
// sees it.
#pragma once

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "platform/common/white_list.h"
#include "platform/oru/dir_com.h"
#include "support/fault_seam.h"
#include "support/temp_agent.h"
#include "support/test_sqlite_vfs.h"

namespace svtest {

namespace fs = std::filesystem;

inline const std::string kMd5A = "0123456789abcdef0123456789abcdef";
inline const std::string kMd5B = "fedcba9876543210fedcba9876543210";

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

// {"version":1,"entries":[...]}: the list file of earlier builds.
inline std::string JsonList(const std::map<std::string, std::string>& entries) {
  std::string text = "{\"version\":1,\"entries\":[";
  for (const auto& entry : entries) {
    if (text.back() == '}') text += ",";
    text += "{\"path\":\"" + entry.first + "\",\"md5\":\"" + entry.second + "\"}";
  }
  return text + "]}";
}

class WhiteListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    list_ = CSingleton<CWhiteList>::GetInstance();
    ASSERT_NE(list_, nullptr) << "the list must exist from library load on";
    file_ = agent_.StoreRoot() + "/whitelist.db";
    legacy_ = agent_.StoreRoot() + "/whitelist.json";
  }
  void TearDown() override {
    oru::CFaultSeam::Disarm();
    Reopen();
  }

  // Points the list elsewhere and back, so that it lets go of this agent's
  // database (closed, its log folded in) and the next call must open it
  // again rather than trust what it holds.
  void Reopen() {
    {
      svtest::TempAgent elsewhere(false);
      EXPECT_FALSE(list_->IsPathInWhiteList("anything", ""));
    }
    oru::CDirCom::SetCurrentAppPath(agent_.AppDir());
  }

  std::map<std::string, std::string> OnDisk() { return ListedIn(file_); }

  svtest::TempAgent agent_;
  CWhiteList* list_ = nullptr;
  std::string file_;    // the database
  std::string legacy_;  // the list file of earlier builds
};

}  // namespace svtest
