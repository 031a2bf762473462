/*
 * Reads the permissions of files and folders by path as SDDL text, applies such text and reads it
 * back to compare. The tests go from the form of the text over a plain round trip and a changed
 * DACL to refused input and a failing system call. Wine does not keep a DACL as it was set, so
 * there the exact comparisons are left out, while the calls themselves must still succeed.
 */
#include "platform/windows_api.h"

#include <sddl.h>

#include <string>
#include <vector>

#include "platform/common/file_permission_fixture.h"

namespace svtest {
namespace {

// Lets Windows parse the text, which checks the syntax without touching a file.
bool IsValidSddl(const std::string& text) {
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(text.c_str(), SDDL_REVISION_1, &sd, nullptr)) {
    return false;
  }
  // The conversion allocates the descriptor with LocalAlloc and leaves freeing it to the caller;
  // on failure there is nothing to free.
  LocalFree(sd);
  return true;
}

// Owner, group and DACL, in that order.
void ExpectOwnerGroupDacl(const std::string& text) {
  // rfind with position 0 can match only at the start, so this tests for a prefix.
  EXPECT_EQ(text.rfind("O:", 0), 0u) << text;
  const auto g = text.find("G:");
  const auto d = text.find("D:");
  EXPECT_NE(g, std::string::npos) << text;
  EXPECT_NE(d, std::string::npos) << text;
  EXPECT_LT(g, d) << text;
  EXPECT_TRUE(IsValidSddl(text)) << text;
}

TEST_F(FilePermissionTest, ReadsOwnerGroupAndDaclAsSddl) {
  ASSERT_TRUE(CreateDirectoryA(sub_.c_str(), nullptr));
  for (const std::string& path : {file_, sub_}) {
    SCOPED_TRACE(path);
    const std::string text = perm_.GetFilePermissionDescp(path);
    EXPECT_EQ(perm_.GetError(), 0);
    ExpectOwnerGroupDacl(text);
  }
}

TEST_F(FilePermissionTest, AppliesADescriptionItRead) {
  const std::string text = perm_.GetFilePermissionDescp(file_);
  ASSERT_FALSE(text.empty());
  ASSERT_TRUE(perm_.RecoverFilePermission(file_, text)) << perm_.GetError();
  EXPECT_EQ(perm_.GetError(), 0);
  const std::string after = perm_.GetFilePermissionDescp(file_);
  if (svtest::RunningUnderWine()) {
    // Wine rebuilds the DACL from the Unix mode on every read.
    ExpectOwnerGroupDacl(after);
  } else {
    EXPECT_EQ(after, text);
  }
}

TEST_F(FilePermissionTest, AppliesAProtectedDaclAndGoesBack) {
  const std::string original = perm_.GetFilePermissionDescp(file_);
  const auto d = original.find("D:");
  ASSERT_NE(d, std::string::npos) << original;
  // Everything before the DACL, that is owner and group: "O:BAG:SYD:..." gives "O:BAG:SY".
  const std::string owners = original.substr(0, d);
  // The third entry gives everyone full access, so the account running the test keeps its access
  // whether or not it is an administrator.
  const std::string protectedText = owners + "D:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;FA;;;WD)";
  ASSERT_TRUE(IsValidSddl(protectedText)) << protectedText;

  ASSERT_TRUE(perm_.RecoverFilePermission(file_, protectedText)) << perm_.GetError();
  const std::string applied = perm_.GetFilePermissionDescp(file_);
  if (!svtest::RunningUnderWine()) {
    // Compares up to the P only, since Windows may add further flags after it.
    EXPECT_EQ(applied.rfind(owners + "D:P", 0), 0u) << applied;
    EXPECT_NE(applied.find("(A;;FA;;;SY)"), std::string::npos) << applied;
  }
  ASSERT_TRUE(perm_.RecoverFilePermission(file_, original)) << perm_.GetError();
  if (!svtest::RunningUnderWine()) {
    EXPECT_EQ(perm_.GetFilePermissionDescp(file_), original);
  }
}

TEST_F(FilePermissionTest, RefusesWhatIsNotSddl) {
  const char* refused[] = {
      "posix:mode=0644;uid=0;gid=0",
      "posix:mode=0644;uid=0;gid=0;acl=u::rw-,g::r--,o::r--",
      "garbage",
      "O:ZZG:ZZD:",
      "D:(Q;;FA;;;SY)",
  };
  for (const char* text : refused) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(perm_.RecoverFilePermission(file_, text));
    // Text that cannot be used is refused without an error code, unlike a failed call.
    EXPECT_EQ(perm_.GetError(), 0);
  }
}

TEST_F(FilePermissionTest, FaultSeamFailsTheApply) {
  const std::string text = perm_.GetFilePermissionDescp(file_);
  ASSERT_FALSE(text.empty());
  // Armed after the description was read, so that the first permission step it can hit belongs to
  // the apply.
  svtest::FaultSeam fault(1, ERROR_ACCESS_DENIED, svtest::FaultSeam::OpPermission);
  EXPECT_FALSE(perm_.RecoverFilePermission(file_, text));
  EXPECT_TRUE(fault.Fired());
  EXPECT_EQ(perm_.GetError(), ERROR_ACCESS_DENIED);
}

}  // namespace
}  // namespace svtest
