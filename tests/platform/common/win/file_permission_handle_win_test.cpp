// Permission descriptions read and applied through the seam's handles,
// whose own rights (no WRITE_DAC on an opened file or folder) are not
// enough to apply them.
#include "platform/windows_api.h"

#include <functional>
#include <string>

#include "platform/common/file_permission_fixture.h"
#include "platform/oru/file_system.h"

namespace svtest {
namespace {

// Works on its own copy: C:/t/a comes back as C:\t\a and the caller's path keeps its slashes.
std::string Backslashed(std::string path) {
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

TEST_F(FilePermissionTest, HandleFormsMatchThePathForms) {
  oru::IFileSystem& fs = oru::FileSystem();
  oru::CFsHandle dir;
  // Has to stay open through all the cases, since the files are opened and created relative to it.
  ASSERT_EQ(fs.OpenDirectory(Backslashed(dir_), oru::FsLinks::FollowTrusted, nullptr, dir), 0);
  struct Opened {
    const char* what;
    // Called inside the loop, so each handle is opened just before its checks and the file "made"
    // does not exist until its case runs.
    std::function<int(oru::CFsHandle&)> open;
    std::string path;
  };
  const Opened cases[] = {
      {"folder",
       [&](oru::CFsHandle& h) { return fs.OpenDirectory(Backslashed(dir_), oru::FsLinks::Follow, nullptr, h); }, dir_},
      {"file to read", [&](oru::CFsHandle& h) { return fs.OpenFileAt(dir, "file", oru::IFileSystem::Access::Read, h); },
       file_},
      {"file to quarantine",
       [&](oru::CFsHandle& h) { return fs.OpenFileAt(dir, "file", oru::IFileSystem::Access::Quarantine, h); }, file_},
      {"created file", [&](oru::CFsHandle& h) { return fs.CreateFileAt(dir, "made", h); }, dir_ + "/made"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    oru::CFsHandle h;
    ASSERT_EQ(c.open(h), 0);
    const std::string byHandle = perm_.GetFilePermissionDescp(h);
    EXPECT_EQ(perm_.GetError(), 0);
    ASSERT_FALSE(byHandle.empty());
    // The description read by path is the yardstick: both forms must give the same text for the
    // same object.
    EXPECT_EQ(byHandle, perm_.GetFilePermissionDescp(c.path));
    // Applying needs WRITE_DAC and WRITE_OWNER, which only a created file's
    // handle carries; the others are reopened for it.
    EXPECT_TRUE(perm_.RecoverFilePermission(h, byHandle)) << perm_.GetError();
    EXPECT_EQ(perm_.GetError(), 0);
    if (!svtest::RunningUnderWine()) {
      // Wine rebuilds the DACL from the Unix mode on every read.
      EXPECT_EQ(perm_.GetFilePermissionDescp(h), byHandle);
    }
    // An empty description has nothing to apply and counts as success.
    EXPECT_TRUE(perm_.RecoverFilePermission(h, ""));
    for (const char* refused : {"posix:mode=0644;uid=0;gid=0", "garbage", "O:ZZG:ZZD:", "D:(Q;;FA;;;SY)"}) {
      EXPECT_FALSE(perm_.RecoverFilePermission(h, refused)) << refused;
      // A refused text leaves the error at 0, which tells it from a system call that failed.
      EXPECT_EQ(perm_.GetError(), 0) << refused;
    }
  }
  // Never opened, so both calls must fail, even with a description that is valid in itself.
  oru::CFsHandle closed;
  EXPECT_TRUE(perm_.GetFilePermissionDescp(closed).empty());
  EXPECT_EQ(perm_.GetError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(perm_.RecoverFilePermission(closed, "D:(A;;FA;;;SY)"));
}

TEST_F(FilePermissionTest, HandleFormAppliesAProtectedDacl) {
  if (svtest::RunningUnderWine()) {
    GTEST_SKIP() << "Wine reports success for SetSecurityInfo and keeps the Unix mode";
  }
  oru::IFileSystem& fs = oru::FileSystem();
  oru::CFsHandle dir, f;
  ASSERT_EQ(fs.OpenDirectory(Backslashed(dir_), oru::FsLinks::FollowTrusted, nullptr, dir), 0);
  ASSERT_EQ(fs.OpenFileAt(dir, "file", oru::IFileSystem::Access::Quarantine, f), 0);
  const std::string original = perm_.GetFilePermissionDescp(f);
  // The owner part only, without the group: "O:BAG:SYD:..." gives "O:BA".
  const std::string owner = original.substr(0, original.find("G:"));
  // P shuts out inherited entries, so the text read back must hold exactly these two, full access
  // for the system and for the administrators.
  const std::string applied = owner + "D:P(A;;FA;;;SY)(A;;FA;;;BA)";
  ASSERT_TRUE(perm_.RecoverFilePermission(f, applied)) << perm_.GetError();
  const std::string after = perm_.GetFilePermissionDescp(f);
  EXPECT_NE(after.find("D:P(A;;FA;;;SY)(A;;FA;;;BA)"), std::string::npos) << after;
  // Also shows that a protected DACL can be replaced again through the same handle.
  ASSERT_TRUE(perm_.RecoverFilePermission(f, original));
}

}  // namespace
}  // namespace svtest
