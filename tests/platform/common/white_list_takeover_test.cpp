// The list file of earlier builds, whitelist.json, taken over into the
// database: every entry found, the old file put aside only once the
// database holds them durably, and a take-over cut short by a failure at
// any step tried again later.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/common/white_list_fixture.h"
#include "support/fault_seam.h"
#include "support/temp_agent.h"

namespace svtest {
namespace {

using Entries = std::map<std::string, std::string>;

Entries OldEntries() {
  Entries entries;
  for (int i = 0; i < 300; ++i)
    entries["C:\\www\\d" + std::to_string(i % 7) + "\\f" + std::to_string(i) + ".php"] = kMd5A;
  entries["C:\\Users\\J\xE9r\xF4me\\caf\xE9.exe"] = kMd5B;  // code page bytes, not UTF-8
  return entries;
}

class WhiteListTakeOverTest : public WhiteListTest {
 protected:
  // The agent as an upgrade finds it: the old file, no database.
  void Upgrade() {
    Reopen();
    for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(file_ + suffix);
    fs::remove(legacy_ + ".imported");
    WriteFileBytes(legacy_, old_);
  }
  // Every old entry is listed, from the database, and the old file is aside.
  void ExpectTakenOver() {
    for (const auto& entry : entries_) {
      std::string md5;
      EXPECT_TRUE(list_->GetWhitePathMd5(entry.first, md5)) << entry.first;
      EXPECT_EQ(entry.second, md5) << entry.first;
    }
    EXPECT_FALSE(PathExists(legacy_));
    EXPECT_EQ(old_, ReadFileBytes(legacy_ + ".imported"));
  }

  const Entries entries_ = OldEntries();
  const std::string old_ = JsonList(entries_);
};

TEST_F(WhiteListTakeOverTest, TakesTheOldListOverOnce) {
  Upgrade();
  ExpectTakenOver();
  EXPECT_EQ(entries_, OnDisk());

  // Taken over once: what is removed afterwards stays removed.
  const std::string removed = entries_.begin()->first;
  ASSERT_TRUE(list_->RemovePath(removed, nullptr));
  Reopen();
  EXPECT_FALSE(list_->IsPathInWhiteList(removed, ""));
  EXPECT_EQ(entries_.size() - 1, OnDisk().size());
}

TEST_F(WhiteListTakeOverTest, AFailureAtAnyStepLeavesTheOldFileForALaterAttempt) {
  bool clean = false;
  int failed = 0;
  for (int k = 1; k <= 400 && !clean; ++k) {
    SCOPED_TRACE(k);
    Upgrade();
    // SQLite's I/O and the file-system steps around it (the database's
    // creation, the folder's flushes, the rename aside).
    svtest::FaultSeam fault(k, SQLITE_IOERR, svtest::FaultSeam::OpAll);
    int err = 0;
    const bool added = list_->AddPath("/new", kMd5B, &err);
    clean = !fault.Fired();
    fault.Disarm();
    if (clean) {
      EXPECT_TRUE(added) << err;
      break;
    }
    if (!added) ++failed;
    if (PathExists(legacy_)) {
      EXPECT_EQ(old_, ReadFileBytes(legacy_));
    } else {
      // Put aside only once the database held every entry.
      Entries stored = OnDisk();
      stored.erase("/new");
      EXPECT_EQ(entries_, stored);
    }
    // A later opening takes it over (or finishes putting it aside).
    Reopen();
    ExpectTakenOver();
    EXPECT_EQ(added, list_->IsPathInWhiteList("/new", kMd5B));
  }
  EXPECT_TRUE(clean);
  EXPECT_GT(failed, 5);
  std::cout << "take-over: " << failed << " steps failed in turn\n";
}

}  // namespace
}  // namespace svtest
