// The write-ahead log's shared memory on a disk of 1 KiB blocks, for real
// (a loop-mounted ext4 image): its mapped range has its blocks, and where
// there is no room for them the database fails to open with SQLITE_FULL
// instead of dying by SIGBUS when the mapping is first written.
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/common/sqlite_test_db.h"
#include "support/small_fs_posix.h"
#include "support/temp_agent.h"
#include "support/test_sqlite_vfs.h"

namespace svtest {
namespace {

const int kSqliteFull = 13;

class SqliteShmSpaceTest : public ::testing::Test {
 protected:
  std::string Scratch() {
    const std::string dir = m_scratch.Path("fs" + std::to_string(m_round++));
    std::filesystem::create_directories(dir);
    return dir;
  }

  TempAgent m_scratch{false};
  int m_round = 0;
};

// A database in write-ahead-log mode, made while there is room and closed:
// opened again, it needs a new index of 32 KiB.
void MakeDatabase(const std::string& path) {
  TestDb db;
  ASSERT_TRUE(db.Open(path)) << db.GetStrError();
  ASSERT_TRUE(db.Conn()->Exec("create table t(a); insert into t values(1);"));
}

TEST_F(SqliteShmSpaceTest, TheMappedIndexHasEveryBlockOfItsSizeBeforeItIsWritten) {
  SmallFs disk(SmallFs::Kind::kExt4OneKiBlocks, 4096, Scratch());
  if (!disk.Mounted()) GTEST_SKIP() << disk.Why();
  const std::string path = disk.Dir() + "/a.db";
  MakeDatabase(path);
  TestDb db;
  ASSERT_TRUE(db.Open(path)) << db.GetStrError();
  ASSERT_TRUE(db.Conn()->Exec("select count(*) from t;"));
  struct stat st;
  ASSERT_EQ(0, ::stat((path + "-shm").c_str(), &st));
  ASSERT_GT(st.st_size, 0);
  EXPECT_GE(static_cast<std::int64_t>(st.st_blocks) * 512, static_cast<std::int64_t>(st.st_size))
      << "the index file has holes";
}

TEST_F(SqliteShmSpaceTest, NoRoomForTheIndexFailsTheOpenAsAFullDisk) {
  // Opened and written to in a child, which a SIGBUS would kill.
  for (const std::uint64_t freeKiB : {4u, 12u, 20u, 28u}) {
    SCOPED_TRACE("free KiB " + std::to_string(freeKiB));
    SmallFs disk(SmallFs::Kind::kExt4OneKiBlocks, 4096, Scratch());
    if (!disk.Mounted()) GTEST_SKIP() << disk.Why();
    const std::string path = disk.Dir() + "/b.db";
    MakeDatabase(path);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(disk.LeaveFree(freeKiB));
    EXPECT_EXIT(
        {
          TestDb db;
          const bool written = db.Open(path) && db.Conn()->Exec("insert into t values(2);");
          std::exit(written ? 0 : db.GetError());
        },
        ::testing::ExitedWithCode(kSqliteFull), "");
  }
}

}  // namespace
}  // namespace svtest
