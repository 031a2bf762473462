// A copy that a live process is writing is never taken for an orphan, even
// when its last write is older than this process's start: its writer holds
// it from its creation on. The lock belongs to the open file, so the
// writer's handle here stands for another process's.
#include <ctime>

#include "platform/oru/file_system.h"
#include "store/store_fixture.h"
#include "support/file_time.h"

namespace svtest {
namespace {

using OrphanWriterTest = StoreTest;

TEST_F(OrphanWriterTest, ACopyALiveWriterHoldsStaysUntilItsWriterIsGone) {
  oru::IFileSystem& fs = oru::FileSystem();
  oru::CFsHandle dir, copy;
  ASSERT_EQ(0, fs.OpenDirectory(StoredPath(0, ""), oru::FsLinks::FollowTrusted, nullptr, dir));
  ASSERT_EQ(0, fs.CreateFileAt(dir, "INWRITING", copy));
  ASSERT_EQ(0, fs.Write(copy, "QUJD", 4));
  ASSERT_TRUE(SetModifyTime(StoredPath(0, "INWRITING"), static_cast<std::int64_t>(std::time(nullptr)) - 3600));

  Probe().RemoveOrphanCopies();
  EXPECT_EQ(std::vector<std::string>{"INWRITING"}, StoredNames(0));

  copy.reset();
  Probe().RemoveOrphanCopies();
  EXPECT_TRUE(StoredNames(0).empty());
}

}  // namespace
}  // namespace svtest
