#include <sys/stat.h>

#include "platform/common/white_list_fixture.h"

namespace svtest {
namespace {

TEST_F(WhiteListTest, ListFileIsPrivateToItsOwner) {
  const mode_t saved = ::umask(0);  // the mode must not come from the umask
  const bool added = list_->AddPath("/a", kMd5A, nullptr);
  const bool replaced = added && list_->AddPath("/b", kMd5B, nullptr);
  ::umask(saved);
  ASSERT_TRUE(replaced);
  // The database, its log and the log's index.
  for (const char* suffix : {"", "-wal", "-shm"}) {
    SCOPED_TRACE(suffix);
    struct stat st {};
    ASSERT_EQ(::stat((file_ + suffix).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
  }
}

}  // namespace
}  // namespace svtest
