#include "platform/common/white_list_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <iterator>
#include <map>
#include <string>

#include "platform/oru/dir_com.h"
#include "rapidjson/document.h"
#include "support/fault_seam.h"
#include "support/temp_agent.h"

namespace svtest {
namespace {

TEST_F(WhiteListTest, ListFileLiesInTheAgentsGlobalConfig) {
  EXPECT_EQ(fs::path(CWhiteList::ListFilePath()), fs::path(file_));
  svtest::TempAgent other;
  EXPECT_EQ(fs::path(CWhiteList::ListFilePath()), fs::path(other.StoreRoot() + "/whitelist.json"));
}

TEST_F(WhiteListTest, AddReplaceRemoveAndLookUp) {
  const std::string path = "C:\\Program Files\\Tool\\tool.exe";
  EXPECT_FALSE(list_->IsPathInWhiteList(path, ""));
  EXPECT_FALSE(svtest::PathExists(file_));

  int err = 99;  // left alone on success
  ASSERT_TRUE(list_->AddPath(path, kMd5A, &err));
  EXPECT_EQ(err, 99);
  EXPECT_TRUE(list_->IsPathInWhiteList(path, kMd5A));
  EXPECT_TRUE(list_->IsPathInWhiteList(path, ""));
  EXPECT_FALSE(list_->IsPathInWhiteList(path, kMd5B));
  EXPECT_FALSE(list_->IsPathInWhiteList("c:\\program files\\tool\\tool.exe", ""));
  EXPECT_FALSE(list_->IsPathInWhiteList(path + " ", ""));
  std::string md5;
  ASSERT_TRUE(list_->GetWhitePathMd5(path, md5));
  EXPECT_EQ(md5, kMd5A);

  // Adding a listed path replaces its checksum.
  ASSERT_TRUE(list_->AddPath(path, kMd5B, nullptr));
  ASSERT_TRUE(list_->AddPath("/opt/other", kMd5A, nullptr));
  EXPECT_FALSE(list_->IsPathInWhiteList(path, kMd5A));
  EXPECT_TRUE(list_->IsPathInWhiteList(path, kMd5B));
  EXPECT_EQ(OnDisk(), (std::map<std::string, std::string>{{path, kMd5B}, {"/opt/other", kMd5A}}));

  ASSERT_TRUE(list_->RemovePath(path, &err));
  EXPECT_EQ(err, 99);
  EXPECT_FALSE(list_->IsPathInWhiteList(path, ""));
  EXPECT_FALSE(list_->GetWhitePathMd5(path, md5));
  EXPECT_TRUE(list_->IsPathInWhiteList("/opt/other", kMd5A));
  EXPECT_EQ(OnDisk(), (std::map<std::string, std::string>{{"/opt/other", kMd5A}}));

  EXPECT_FALSE(list_->RemovePath(path, &err));
  EXPECT_EQ(err, emWhiteListNotListed);
  EXPECT_FALSE(list_->RemovePath(path, nullptr));
  EXPECT_FALSE(list_->AddPath("", kMd5A, &err));
  EXPECT_EQ(err, emWhiteListEmptyPath);
  EXPECT_FALSE(list_->AddPath("", kMd5A, nullptr));
}

TEST_F(WhiteListTest, SurvivesAReopenAndKeepsNoTemporaryFile) {
  ASSERT_TRUE(list_->AddPath("/a", kMd5A, nullptr));
  ASSERT_TRUE(list_->AddPath("/b", kMd5B, nullptr));
  EXPECT_FALSE(svtest::PathExists(file_ + ".tmp"));
  Reopen();
  EXPECT_TRUE(list_->IsPathInWhiteList("/a", kMd5A));
  EXPECT_TRUE(list_->IsPathInWhiteList("/b", kMd5B));
}

TEST_F(WhiteListTest, RereadsAFileChangedByAnotherWriter) {
  ASSERT_TRUE(list_->AddPath("/a", kMd5A, nullptr));
  ASSERT_TRUE(list_->IsPathInWhiteList("/a", kMd5A));

  // A different size.
  svtest::WriteFileBytes(file_, R"({"version":1,"entries":[{"path":"/c","md5":"x"}]})");
  EXPECT_FALSE(list_->IsPathInWhiteList("/a", ""));
  EXPECT_TRUE(list_->IsPathInWhiteList("/c", "x"));

  // The same size, a later modification time.
  const auto before = fs::last_write_time(file_);
  svtest::WriteFileBytes(file_, R"({"version":1,"entries":[{"path":"/d","md5":"y"}]})");
  fs::last_write_time(file_, before + std::chrono::seconds(5));
  EXPECT_FALSE(list_->IsPathInWhiteList("/c", ""));
  EXPECT_TRUE(list_->IsPathInWhiteList("/d", "y"));

  // Changes build on what the other writer left.
  ASSERT_TRUE(list_->AddPath("/e", kMd5A, nullptr));
  EXPECT_EQ(OnDisk(), (std::map<std::string, std::string>{{"/d", "y"}, {"/e", kMd5A}}));
}

TEST_F(WhiteListTest, FollowsTheAppPathToAnotherList) {
  // Two lists alike in size and modification time: only the path differs.
  svtest::TempAgent other;
  const std::string otherFile = other.StoreRoot() + "/whitelist.json";
  svtest::WriteFileBytes(file_, R"({"version":1,"entries":[{"path":"/a","md5":"x"}]})");
  svtest::WriteFileBytes(otherFile, R"({"version":1,"entries":[{"path":"/b","md5":"x"}]})");
  fs::last_write_time(otherFile, fs::last_write_time(file_));

  oru::CDirCom::SetCurrentAppPath(agent_.AppDir());
  EXPECT_TRUE(list_->IsPathInWhiteList("/a", "x"));
  oru::CDirCom::SetCurrentAppPath(other.AppDir());
  EXPECT_FALSE(list_->IsPathInWhiteList("/a", ""));
  EXPECT_TRUE(list_->IsPathInWhiteList("/b", "x"));
  oru::CDirCom::SetCurrentAppPath(agent_.AppDir());
  EXPECT_TRUE(list_->IsPathInWhiteList("/a", "x"));
}

TEST_F(WhiteListTest, PathBytesRoundTripUnchanged) {
  const std::string paths[] = {
      "C:\\Users\\J\xE9r\xF4me\\caf\xE9.exe",  // code page bytes, not UTF-8
      "/tmp/\xFF\xFE\x80",
      "C:\\dir \"quoted\"\\a\\\\b",
      std::string("/ctl/\t\n\x01", 8),
  };
  for (const auto& p : paths) ASSERT_TRUE(list_->AddPath(p, kMd5A, nullptr)) << p;

  const std::string bytes = svtest::ReadFileBytes(file_);
  EXPECT_NE(bytes.find("J\xE9r\xF4me"), std::string::npos) << "high bytes are kept, not escaped";
  EXPECT_NE(bytes.find("\xFF\xFE\x80"), std::string::npos);

  Reopen();
  for (const auto& p : paths) EXPECT_TRUE(list_->IsPathInWhiteList(p, kMd5A)) << p;
  EXPECT_FALSE(list_->IsPathInWhiteList("C:\\Users\\J\xC3\xA9r\xC3\xB4me\\caf\xC3\xA9.exe", ""));
  EXPECT_EQ(OnDisk().size(), std::size(paths));
}

TEST_F(WhiteListTest, UnreadableListIsNeitherUsedNorOverwritten) {
  const std::string cases[] = {
      "",
      "{",
      "[]",
      R"({"version":1})",
      R"({"version":2,"entries":[]})",
      R"({"version":1,"entries":{}})",
      R"({"version":1,"entries":[{"path":"/a"}]})",
      R"({"version":1,"entries":[{"path":1,"md5":"x"}]})",
      R"({"version":1,"entries":[{"path":"","md5":"x"}]})",
      R"({"version":1,"entries":[]} trailing)",
  };
  for (const auto& content : cases) {
    SCOPED_TRACE(content);
    svtest::WriteFileBytes(file_, content);
    int err = 0;
    EXPECT_FALSE(list_->AddPath("/new", kMd5A, &err));
    EXPECT_EQ(err, emWhiteListReadFailed);
    err = 0;
    EXPECT_FALSE(list_->RemovePath("/a", &err));
    EXPECT_EQ(err, emWhiteListReadFailed);
    EXPECT_FALSE(list_->IsPathInWhiteList("/a", ""));
    std::string md5;
    EXPECT_FALSE(list_->GetWhitePathMd5("/a", md5));
    EXPECT_EQ(svtest::ReadFileBytes(file_), content);
    EXPECT_FALSE(svtest::PathExists(file_ + ".tmp"));
  }

  // Once repaired it is used again.
  svtest::WriteFileBytes(file_, R"({"version":1,"entries":[{"path":"/a","md5":"m"}]})");
  EXPECT_TRUE(list_->IsPathInWhiteList("/a", "m"));
}

TEST_F(WhiteListTest, ListInTheWayOfADirectoryIsAReadFailure) {
  fs::create_directory(file_);
  int err = 0;
  EXPECT_FALSE(list_->AddPath("/a", kMd5A, &err));
  EXPECT_EQ(err, emWhiteListReadFailed);
}

TEST(WhiteListStoreRoot, MissingStoreRootFailsTheWriteAndMakesNothing) {
  svtest::TempAgent agent(false);
  CWhiteList* list = CSingleton<CWhiteList>::GetInstance();
  ASSERT_NE(list, nullptr);
  int err = 0;
  EXPECT_FALSE(list->AddPath("/a", kMd5A, &err));
  EXPECT_EQ(err, emWhiteListWriteFailed);
  EXPECT_FALSE(list->IsPathInWhiteList("/a", ""));
  EXPECT_FALSE(svtest::PathExists(agent.StoreRoot()));
}

TEST_F(WhiteListTest, StaleTemporaryFileIsReplaced) {
  // Longer than the list that follows: opening never truncates.
  svtest::WriteFileBytes(file_ + ".tmp", std::string(4096, '#'));
  ASSERT_TRUE(list_->AddPath("/a", kMd5A, nullptr));
  EXPECT_EQ(OnDisk(), (std::map<std::string, std::string>{{"/a", kMd5A}}));
  EXPECT_FALSE(svtest::PathExists(file_ + ".tmp"));
}

TEST_F(WhiteListTest, FailedReplaceKeepsTheOldListOnDiskAndInMemory) {
  if (!oru::CFaultSeam::Enabled()) GTEST_SKIP() << "built without the fault seam";
  ASSERT_TRUE(list_->AddPath("/a", kMd5A, nullptr));
  const std::string before = svtest::ReadFileBytes(file_);

  oru::CFaultSeam::Arm(1, 5, oru::CFaultSeam::OpRename);
  int err = 0;
  EXPECT_FALSE(list_->AddPath("/b", kMd5B, &err));
  EXPECT_TRUE(oru::CFaultSeam::Fired());
  EXPECT_EQ(err, emWhiteListWriteFailed);

  oru::CFaultSeam::Arm(1, 5, oru::CFaultSeam::OpRename);
  err = 0;
  EXPECT_FALSE(list_->RemovePath("/a", &err));
  EXPECT_EQ(err, emWhiteListWriteFailed);
  oru::CFaultSeam::Disarm();

  EXPECT_EQ(svtest::ReadFileBytes(file_), before);
  EXPECT_FALSE(svtest::PathExists(file_ + ".tmp"));
  EXPECT_FALSE(list_->IsPathInWhiteList("/b", ""));
  EXPECT_TRUE(list_->IsPathInWhiteList("/a", kMd5A));
}

TEST_F(WhiteListTest, EveryFailingStepOfAStoreLeavesTheListAsItWas) {
  if (!oru::CFaultSeam::Enabled()) GTEST_SKIP() << "built without the fault seam";
  ASSERT_TRUE(list_->AddPath("/a", kMd5A, nullptr));
  const std::string before = svtest::ReadFileBytes(file_);

  // Fail the 1st, 2nd, ... platform operation of the store until one
  // store gets through untouched.
  bool stored = false;
  for (int k = 1; k <= 50 && !stored; ++k) {
    SCOPED_TRACE(k);
    ASSERT_TRUE(list_->IsPathInWhiteList("/a", kMd5A));  // loaded, so only the store is hit
    oru::CFaultSeam::Arm(k, 5, oru::CFaultSeam::OpAll);
    int err = 0;
    stored = list_->AddPath("/b", kMd5B, &err);
    const bool fired = oru::CFaultSeam::Fired();
    const bool lastStep = oru::CFaultSeam::Count() == k;
    oru::CFaultSeam::Disarm();
    if (stored) {
      EXPECT_FALSE(fired);
      break;
    }
    EXPECT_TRUE(fired);
    EXPECT_EQ(err, emWhiteListWriteFailed);
    EXPECT_FALSE(svtest::PathExists(file_ + ".tmp"));
    if (lastStep && svtest::ReadFileBytes(file_) != before) {
      // The folder's flush after the rename: the new list is in place but
      // not known to be durable, so the change is not acknowledged; what is
      // read back is the file as it is.
      EXPECT_TRUE(list_->IsPathInWhiteList("/b", kMd5B));
      ASSERT_TRUE(list_->RemovePath("/b", nullptr));
      continue;
    }
    EXPECT_EQ(svtest::ReadFileBytes(file_), before);
    EXPECT_FALSE(list_->IsPathInWhiteList("/b", ""));
  }
  ASSERT_TRUE(stored);
  EXPECT_EQ(OnDisk(), (std::map<std::string, std::string>{{"/a", kMd5A}, {"/b", kMd5B}}));
  EXPECT_FALSE(svtest::PathExists(file_ + ".tmp"));
}

}  // namespace
}  // namespace svtest
