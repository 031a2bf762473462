/*
 * Reads and applies permission descriptions on a path that does not exist, checking the error code
 * after each call.
 */
#include "platform/common/file_permission_fixture.h"

namespace svtest {
namespace {

TEST_F(FilePermissionTest, MissingEntryHasNoDescriptionAndTakesNone) {
  const std::string missing = dir_ + "/missing";
  EXPECT_EQ(perm_.GetFilePermissionDescp(missing), "");
  EXPECT_NE(perm_.GetError(), 0);

  // Taken from a real file, so the refusal below is due to the path, not the text.
  const std::string valid = perm_.GetFilePermissionDescp(file_);
  ASSERT_FALSE(valid.empty());
  EXPECT_FALSE(perm_.RecoverFilePermission(missing, valid));
  EXPECT_NE(perm_.GetError(), 0);

  // An empty description applies nothing, so it cannot fail.
  EXPECT_TRUE(perm_.RecoverFilePermission(missing, ""));
  // The code left by the failure before must be cleared.
  EXPECT_EQ(perm_.GetError(), 0);
}

}  // namespace
}  // namespace svtest
