/*
 * Puts several additions and removals through the white list in a single ChangePaths call and
 * checks that they take effect together or not at all. Each test lists paths with AddPath first,
 * then compares two views after the call: the list's own look-ups and the rows OnDisk reads from
 * the database. Refused input and a failing database must leave both views as they were.
 */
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
  // Covers four cases at once: /b gets a new checksum, /c is added, /a goes, and a removal that is
  // not listed is no error.
  ASSERT_TRUE(list_->ChangePaths({{"/b", kMd5B}, {"/c", kMd5A}}, {"/a", "/not-listed"}, &err));
  EXPECT_EQ(99, err);
  EXPECT_EQ(OnDisk(), (Entries{{"/b", kMd5B}, {"/c", kMd5A}}));
  EXPECT_FALSE(list_->IsPathInWhiteList("/a", ""));
  EXPECT_TRUE(list_->IsPathInWhiteList("/b", kMd5B));
  Reopen();
  EXPECT_TRUE(list_->IsPathInWhiteList("/c", kMd5A));

  // Nothing to change touches no file.
  {
    // Armed for the first step of any kind, so a single file access would fire it.
    svtest::FaultSeam fault(1, 5, svtest::FaultSeam::OpAll);
    EXPECT_TRUE(list_->ChangePaths({{"/b", kMd5B}}, {"/a"}, nullptr));
    EXPECT_TRUE(list_->ChangePaths({}, {}, nullptr));
    EXPECT_FALSE(fault.Fired());
    fault.Disarm();
  }

  // An empty path refuses the whole change.
  EXPECT_FALSE(list_->ChangePaths({{"/d", kMd5A}, {"", kMd5A}}, {}, &err));
  EXPECT_EQ(emWhiteListEmptyPath, err);
  EXPECT_FALSE(list_->ChangePaths({{"/d", kMd5A}}, {"/b", ""}, nullptr));
  EXPECT_EQ(OnDisk(), (Entries{{"/b", kMd5B}, {"/c", kMd5A}}));
}

TEST_F(WhiteListTest, ChangePathsThatCannotBeStoredChangesNothing) {
  ASSERT_TRUE(list_->AddPath("/a", kMd5A, nullptr));
  ASSERT_TRUE(list_->AddPath("/b", kMd5A, nullptr));
  const Entries before = OnDisk();

  svtest::FaultSeam fault(1, SQLITE_IOERR, svtest::FaultSeam::OpDatabase);
  int err = 0;
  EXPECT_FALSE(list_->ChangePaths({{"/a", kMd5B}, {"/c", kMd5A}}, {"/b"}, &err));
  EXPECT_TRUE(fault.Fired());
  fault.Disarm();
  EXPECT_EQ(emWhiteListWriteFailed, err);

  EXPECT_EQ(before, OnDisk());
  EXPECT_TRUE(list_->IsPathInWhiteList("/a", kMd5A));
  // Neither the replacement, the addition nor the removal may show.
  EXPECT_TRUE(list_->IsPathInWhiteList("/b", kMd5A));
  EXPECT_FALSE(list_->IsPathInWhiteList("/c", ""));
}

}  // namespace
}  // namespace svtest
