// The by-name objects read a path's root as the file-system seam does.
#include <gtest/gtest.h>

#include <string>

#include "platform/oru/dir_com.h"
#include "platform/oru/file_info.h"

namespace {

TEST(PathTextWin, LongFormsAreTheirDrivePathsAndOtherNamespacesStayAsGiven) {
  struct Case {
    const char* path;
    const char* absolute;
  };
  const Case cases[] = {
      {"\\\\?\\C:\\a\\..\\b", "C:\\b"},
      {"//?/C:/a/./b/", "C:\\a\\b"},
      {"\\\\?\\UNC\\srv\\shr\\a\\..\\..", "\\\\srv\\shr\\"},
      {"\\\\.\\C:\\a\\..\\b", "\\\\.\\C:\\a\\..\\b"},
      {"\\\\?\\GLOBALROOT\\Device\\X\\..\\y", "\\\\?\\GLOBALROOT\\Device\\X\\..\\y"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(oru::CFileInfo(c.path).absoluteFilePath(), c.absolute);
  }
  // A folder's own files cannot pass for outside it in their long form.
  EXPECT_TRUE(oru::CFileInfo::IsWithin("\\\\?\\C:\\agent\\store\\f", "C:\\agent"));
  EXPECT_TRUE(oru::CFileInfo::IsWithin("C:\\agent\\store\\f", "\\\\?\\c:\\Agent"));
  EXPECT_FALSE(oru::CFileInfo::IsWithin("\\\\.\\C:\\agent\\f", "C:\\agent"));
  // Nothing is joined onto another namespace.
  EXPECT_EQ(oru::CDirCom("C:\\d").absoluteFilePath("\\\\.\\pipe\\x"), "\\\\.\\pipe\\x");
}

}  // namespace
