// The Win32 operations against the real system.
#include <string>

#include <gtest/gtest.h>

#include "platform/winops/win_ops.h"
#include "support/temp_agent.h"

#include "platform/windows_api.h"
// <windows.h> renames these to their A forms; here they are the interface's.
#undef GetFileAttributes
#undef SetFileAttributes

namespace svtest {
namespace {

TEST(Win32Ops, ErrorTextIsEnglishAndLeavesTheLastError) {
  winops::IWinOps& ops = winops::WinOps();
  std::string text;
  // An arbitrary marker: finding it again after each call shows that the lookup put the last error
  // back.
  ops.SetLastError(1234);
  ASSERT_TRUE(ops.FormatSystemMessage(5, text));
  EXPECT_EQ(RunningUnderWine() ? "Access denied.\r\n" : "Access is denied.\r\n", text);
  EXPECT_EQ(1234, ops.GetLastError());

  text = "unchanged";
  // For a code without a text the call returns false and leaves the caller's string as it was.
  EXPECT_FALSE(ops.FormatSystemMessage(0x2FFFFFFF, text));
  EXPECT_EQ("unchanged", text);
  EXPECT_EQ(1234, ops.GetLastError());
}

TEST(Win32Ops, AttributesAreReadAndWritten) {
  winops::IWinOps& ops = winops::WinOps();
  const std::string dir = MakeTempDir();
  const std::string file = dir + "/a.txt";
  WriteFileBytes(file, "x");

  const std::uint32_t blocking = winops::kAttrReadOnly | winops::kAttrHidden | winops::kAttrSystem;
  ASSERT_TRUE(ops.SetFileAttributes(file, blocking));
  std::uint32_t attributes = 0;
  ASSERT_TRUE(ops.GetFileAttributes(file, attributes));
  // Masked, since the file may carry other bits, such as archive, that the test did not set.
  EXPECT_EQ(blocking, attributes & blocking);
  EXPECT_FALSE(DeleteFileA(file.c_str()));
  // Error 5, access denied: the read-only bit stops the deletion.
  EXPECT_EQ(5, ops.GetLastError());

  // Writes back what was read minus the three bits, so other attributes survive.
  ASSERT_TRUE(ops.SetFileAttributes(file, attributes & ~blocking));
  ASSERT_TRUE(ops.GetFileAttributes(file, attributes));
  EXPECT_EQ(0u, attributes & blocking);
  EXPECT_TRUE(DeleteFileA(file.c_str())) << GetLastError();

  // The file is gone by now, so the read fails with 2, file not found.
  EXPECT_FALSE(ops.GetFileAttributes(file, attributes));
  EXPECT_EQ(2, ops.GetLastError());
  RemoveTree(dir);
}

}  // namespace
}  // namespace svtest
