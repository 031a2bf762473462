#include "platform/common/white_list_fixture.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/fault_seam.h"
#include "support/temp_agent.h"

namespace svtest {
namespace {

using Entries = std::map<std::string, std::string>;

TEST_F(WhiteListTest, ChangePathsListsAndDropsInOneChange) {
  ASSERT_TRUE(list_->AddPath("/a", kMd5A, nullptr));
  ASSERT_TRUE(list_->AddPath("/b", kMd5A, nullptr));

  int err = 99;  // left alone on success
  ASSERT_TRUE(list_->ChangePaths({{"/b", kMd5B}, {"/c", kMd5A}}, {"/a", "/not-listed"}, &err));
  EXPECT_EQ(99, err);
  EXPECT_EQ(OnDisk(), (Entries{{"/b", kMd5B}, {"/c", kMd5A}}));
  EXPECT_FALSE(list_->IsPathInWhiteList("/a", ""));
  EXPECT_TRUE(list_->IsPathInWhiteList("/b", kMd5B));
  Reopen();
  EXPECT_TRUE(list_->IsPathInWhiteList("/c", kMd5A));

  // Nothing to change touches no file.
  if (oru::CFaultSeam::Enabled()) {
    oru::CFaultSeam::Arm(1, 5, oru::CFaultSeam::OpAll);
    EXPECT_TRUE(list_->ChangePaths({{"/b", kMd5B}}, {"/a"}, nullptr));
    EXPECT_TRUE(list_->ChangePaths({}, {}, nullptr));
    EXPECT_FALSE(oru::CFaultSeam::Fired());
    oru::CFaultSeam::Disarm();
  }

  // An empty path refuses the whole change.
  EXPECT_FALSE(list_->ChangePaths({{"/d", kMd5A}, {"", kMd5A}}, {}, &err));
  EXPECT_EQ(emWhiteListEmptyPath, err);
  EXPECT_FALSE(list_->ChangePaths({{"/d", kMd5A}}, {"/b", ""}, nullptr));
  EXPECT_EQ(OnDisk(), (Entries{{"/b", kMd5B}, {"/c", kMd5A}}));
}

TEST_F(WhiteListTest, ChangePathsThatCannotBeStoredChangesNothing) {
  if (!oru::CFaultSeam::Enabled()) GTEST_SKIP() << "built without the fault seam";
  ASSERT_TRUE(list_->AddPath("/a", kMd5A, nullptr));
  ASSERT_TRUE(list_->AddPath("/b", kMd5A, nullptr));
  const Entries before = OnDisk();

  oru::CFaultSeam::Arm(1, SQLITE_IOERR, oru::CFaultSeam::OpDatabase);
  int err = 0;
  EXPECT_FALSE(list_->ChangePaths({{"/a", kMd5B}, {"/c", kMd5A}}, {"/b"}, &err));
  EXPECT_TRUE(oru::CFaultSeam::Fired());
  oru::CFaultSeam::Disarm();
  EXPECT_EQ(emWhiteListWriteFailed, err);

  EXPECT_EQ(before, OnDisk());
  EXPECT_TRUE(list_->IsPathInWhiteList("/a", kMd5A));
  EXPECT_TRUE(list_->IsPathInWhiteList("/b", kMd5A));
  EXPECT_FALSE(list_->IsPathInWhiteList("/c", ""));
}

}  // namespace
}  // namespace svtest
