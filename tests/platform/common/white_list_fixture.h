// The white list of a scratch agent, and its database as another reader
// sees it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "platform/common/white_list.h"
#include "platform/oru/dir_com.h"
#include "support/fault_seam.h"
#include "support/temp_agent.h"
#include "support/test_sqlite_vfs.h"
#include "support/white_list_rows.h"

namespace svtest {

namespace fs = std::filesystem;

inline const std::string kMd5A = "0123456789abcdef0123456789abcdef";
inline const std::string kMd5B = "fedcba9876543210fedcba9876543210";

// {"version":1,"entries":[...]}: the list file of earlier builds, which
// escaped quotes and backslashes and kept every other byte.
inline std::string JsonList(const std::map<std::string, std::string>& entries) {
  const auto quoted = [](const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    return out + "\"";
  };
  std::string text = "{\"version\":1,\"entries\":[";
  for (const auto& entry : entries) {
    if (text.back() == '}') text += ",";
    text += "{\"path\":" + quoted(entry.first) + ",\"md5\":" + quoted(entry.second) + "}";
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
  void TearDown() override { Reopen(); }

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

  // Every call on a list that cannot be read: refused with
  // emWhiteListReadFailed, and nothing listed.
  void ExpectUnreadable() {
    int err = 0;
    EXPECT_FALSE(list_->AddPath("/new", kMd5A, &err));
    EXPECT_EQ(err, emWhiteListReadFailed);
    err = 0;
    EXPECT_FALSE(list_->RemovePath("/a", &err));
    EXPECT_EQ(err, emWhiteListReadFailed);
    err = 0;
    EXPECT_FALSE(list_->ChangePaths({{"/new", kMd5A}}, {"/a"}, &err));
    EXPECT_EQ(err, emWhiteListReadFailed);
    EXPECT_FALSE(list_->IsPathInWhiteList("/a", ""));
    std::string md5;
    EXPECT_FALSE(list_->GetWhitePathMd5("/a", md5));
  }

  svtest::TempAgent agent_;
  CWhiteList* list_ = nullptr;
  std::string file_;    // the database
  std::string legacy_;  // the list file of earlier builds
};

}  // namespace svtest
