// The white list of a scratch agent, and the list file as another reader sees it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "platform/common/white_list.h"
#include "platform/oru/dir_com.h"
#include "rapidjson/document.h"
#include "support/fault_seam.h"
#include "support/temp_agent.h"

namespace svtest {

namespace fs = std::filesystem;

inline const std::string kMd5A = "0123456789abcdef0123456789abcdef";
inline const std::string kMd5B = "fedcba9876543210fedcba9876543210";

class WhiteListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    list_ = CSingleton<CWhiteList>::GetInstance();
    ASSERT_NE(list_, nullptr) << "the list must exist from library load on";
    file_ = agent_.StoreRoot() + "/whitelist.json";
  }
  void TearDown() override { oru::CFaultSeam::Disarm(); }

  // Points the list elsewhere and back, so that the next call must read
  // the file again rather than trust what it holds.
  void Reopen() {
    {
      svtest::TempAgent elsewhere;
      EXPECT_FALSE(list_->IsPathInWhiteList("anything", ""));
    }
    oru::CDirCom::SetCurrentAppPath(agent_.AppDir());
  }

  // The list file as an independent reader sees it: path -> md5.
  std::map<std::string, std::string> OnDisk() {
    std::map<std::string, std::string> entries;
    const std::string bytes = svtest::ReadFileBytes(file_);
    rapidjson::Document doc;
    doc.Parse<rapidjson::kParseNoFlags>(bytes.data(), bytes.size());
    EXPECT_FALSE(doc.HasParseError()) << bytes;
    if (doc.HasParseError() || !doc.IsObject()) return entries;
    EXPECT_TRUE(doc.HasMember("version") && doc["version"].IsInt() && doc["version"].GetInt() == 1);
    if (!doc.HasMember("entries") || !doc["entries"].IsArray()) {
      ADD_FAILURE() << "no entries array: " << bytes;
      return entries;
    }
    for (const auto& e : doc["entries"].GetArray()) {
      entries[std::string(e["path"].GetString(), e["path"].GetStringLength())] =
          std::string(e["md5"].GetString(), e["md5"].GetStringLength());
    }
    return entries;
  }

  svtest::TempAgent agent_;
  CWhiteList* list_ = nullptr;
  std::string file_;
};

}  // namespace svtest
