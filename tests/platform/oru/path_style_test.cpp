// The path text of both syntaxes, on every platform: the Windows rules run
// here on Linux as well as under Wine.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/oru/path_text.h"
#include "platform/oru/windows_path.h"

namespace {

using oru::detail::PathStyle;
using oru::detail::WindowsRoot;

TEST(WindowsRoot, OneParserForEveryRootForm) {
  struct Case {
    const char* path;
    WindowsRoot::Kind kind;
    // Characters of the root as written in `path`, with its closing separator if there is one:
    // "\\srv\shr\a" gives 2+3+1+3+1 = 10, and without the tail 9.
    std::size_t length;
    // The root in short form with backslashes, closed by one even where the input was not. It is
    // empty for relative, drive-relative and refused paths.
    const char* plain;
    bool longForm;
  };
  // "\\?\C:\a" has a root of 7 characters, four of prefix and three of "C:\", while its plain form
  // has three. The drive letter keeps its case. Near misses are refused rather than read as
  // relative: a lower-case "unc", a digit as drive, or "\\?\C:" without a separator.
  const Case cases[] = {
      {"a\\b", WindowsRoot::Relative, 0, "", false},
      {"", WindowsRoot::Relative, 0, "", false},
      {"C:a", WindowsRoot::DriveRelative, 0, "", false},
      {"C:", WindowsRoot::DriveRelative, 0, "", false},
      {"\\a", WindowsRoot::CurrentDrive, 1, "\\", false},
      {"C:\\a", WindowsRoot::Drive, 3, "C:\\", false},
      {"c:/a", WindowsRoot::Drive, 3, "c:\\", false},
      {"\\\\?\\C:\\a", WindowsRoot::Drive, 7, "C:\\", true},
      {"//?/C:/a", WindowsRoot::Drive, 7, "C:\\", true},
      {"\\\\srv\\shr\\a", WindowsRoot::Share, 10, "\\\\srv\\shr\\", false},
      {"\\\\srv\\shr", WindowsRoot::Share, 9, "\\\\srv\\shr\\", false},
      {"\\\\?\\UNC\\srv\\shr\\a", WindowsRoot::Share, 16, "\\\\srv\\shr\\", true},
      // Namespaces beyond the file systems, and roots that name no folder:
      // the whole text, so that nothing climbs out of it.
      {"\\\\.\\C:\\a", WindowsRoot::Refused, 8, "", false},
      {"\\\\.\\PhysicalDrive0", WindowsRoot::Refused, 18, "", false},
      {"//./pipe/x", WindowsRoot::Refused, 10, "", false},
      {"\\\\?\\GLOBALROOT\\Device\\X", WindowsRoot::Refused, 23, "", false},
      {"\\\\?\\Volume{1}\\a", WindowsRoot::Refused, 15, "", false},
      {"\\\\?\\C:", WindowsRoot::Refused, 6, "", false},
      {"\\\\?\\unc\\srv\\shr\\a", WindowsRoot::Refused, 17, "", false},
      {"\\\\?\\UNC\\?\\a\\b", WindowsRoot::Refused, 13, "", false},
      {"\\\\?\\\\\\srv\\shr", WindowsRoot::Refused, 13, "", false},
      {"\\??\\C:\\a", WindowsRoot::Refused, 8, "", false},
      {"\\\\srv", WindowsRoot::Refused, 5, "", false},
      {"\\\\srv\\", WindowsRoot::Refused, 6, "", false},
      {"\\\\srv\\\\a", WindowsRoot::Refused, 8, "", false},
      {"\\\\\\a\\b", WindowsRoot::Refused, 6, "", false},
      {"1:\\a", WindowsRoot::Refused, 4, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const WindowsRoot root = oru::detail::ParseWindowsRoot(c.path);
    EXPECT_EQ(root.kind, c.kind);
    EXPECT_EQ(root.length, c.length);
    EXPECT_EQ(root.plain, c.plain);
    EXPECT_EQ(root.longForm, c.longForm);
  }
}

// ParseWindowsPath splits a full path into a plain root and cleaned components, and WindowsPathOf
// joins them again. Relative, drive-relative and current-drive paths fail here although the root
// parser knows them, since their meaning depends on the process's current folder or drive.
TEST(WindowsRoot, SeamPathsAreDriveOrSharePathsOnly) {
  struct Case {
    const char* path;
    bool ok;
    const char* root;
    std::vector<std::string> parts;
    const char* plain;
  };
  // In the first case "." is skipped, ".." takes b away and the last separator adds nothing, which
  // leaves a and c. A ".." at the root is dropped. "C:\a\f:stream" has a good root but fails for
  // the colon in a component.
  const Case cases[] = {
      {"C:\\a\\.\\b\\..\\c\\", true, "C:\\", {"a", "c"}, "C:\\a\\c"},
      {"C:\\..\\..\\a", true, "C:\\", {"a"}, "C:\\a"},
      {"\\\\?\\C:\\x\\y", true, "C:\\", {"x", "y"}, "C:\\x\\y"},
      {"\\\\?\\UNC\\srv\\shr\\..\\x", true, "\\\\srv\\shr\\", {"x"}, "\\\\srv\\shr\\x"},
      {"//srv/shr", true, "\\\\srv\\shr\\", {}, "\\\\srv\\shr\\"},
      {"C:\\a\\f:stream", false, "", {}, ""},
      {"\\\\.\\C:\\x", false, "", {}, ""},
      {"\\\\?\\GLOBALROOT\\Device\\HarddiskVolume1\\x", false, "", {}, ""},
      {"\\??\\C:\\x", false, "", {}, ""},
      {"\\rooted", false, "", {}, ""},
      {"C:x", false, "", {}, ""},
      {"x", false, "", {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string root;
    std::vector<std::string> parts;
    ASSERT_EQ(oru::detail::ParseWindowsPath(c.path, root, parts), c.ok);
    // After a refusal the outputs are not looked at, so the table leaves them empty.
    if (!c.ok) continue;
    EXPECT_EQ(root, c.root);
    EXPECT_EQ(parts, c.parts);
    // The root already ends in a separator, so a share without components comes back as
    // "\\srv\shr\". A long prefix does not return.
    EXPECT_EQ(oru::detail::WindowsPathOf(root, parts), c.plain);
  }
}

TEST(WindowsRoot, LongFormsBecomeTheirPlainForms) {
  EXPECT_EQ(oru::detail::WithoutLongPrefix("\\\\?\\C:\\a\\b"), "C:\\a\\b");
  EXPECT_EQ(oru::detail::WithoutLongPrefix("\\\\?\\UNC\\srv\\shr\\a"), "\\\\srv\\shr\\a");
  EXPECT_EQ(oru::detail::WithoutLongPrefix("C:\\a"), "C:\\a");
  // A refused root keeps its prefix; without it the text would turn into the relative path
  // "GLOBALROOT\x".
  EXPECT_EQ(oru::detail::WithoutLongPrefix("\\\\?\\GLOBALROOT\\x"), "\\\\?\\GLOBALROOT\\x");
}

TEST(WindowsRoot, EntryNamesAndEntryPaths) {
  for (const char* bad : {"", ".", "..", "a\\b", "a/b", "f:s"}) EXPECT_FALSE(oru::detail::ValidWindowsName(bad)) << bad;
  // The length is given because a string built from the literal alone would end at the NUL and be
  // the valid name "a".
  EXPECT_FALSE(oru::detail::ValidWindowsName(std::string("a\0b", 3)));
  EXPECT_TRUE(oru::detail::ValidWindowsName("a b.txt"));
  // A separator is added only where the folder does not end in one.
  EXPECT_EQ(oru::detail::WindowsEntryPath("C:\\", "a"), "C:\\a");
  EXPECT_EQ(oru::detail::WindowsEntryPath("C:\\d", "a"), "C:\\d\\a");
  std::string parent, name;
  // The parent comes back in plain form, although the path was given in the long one.
  ASSERT_TRUE(oru::detail::SplitWindowsParent("\\\\?\\UNC\\srv\\shr\\d\\f", parent, name));
  EXPECT_EQ(parent, "\\\\srv\\shr\\d");
  EXPECT_EQ(name, "f");
  EXPECT_FALSE(oru::detail::SplitWindowsParent("\\\\.\\pipe\\f", parent, name));
}

// The text functions read roots as the seam's parser does.
TEST(PathStyleText, WindowsTextFollowsTheRootParser) {
  struct Case {
    const char* path;
    const char* normal;
    // Cut from the path as written: "C:/a/./b/" loses its last component and trailing separator,
    // but keeps the dot and the forward slashes that `normal` rewrites.
    const char* dirPart;
    const char* last;
  };
  // In a relative path the ".." left over is kept: in "a\..\..\b" the first cancels a and the
  // second stays, giving "..\b". Under a root it is dropped, and here the long prefix survives
  // normalizing.
  const Case cases[] = {
      {"C:/a/./b/", "C:\\a\\b", "C:/a/./b", "b"},
      {"C:\\..\\a", "C:\\a", "C:\\..", "a"},
      {"\\\\?\\UNC\\srv\\shr\\a\\..\\..", "\\\\?\\UNC\\srv\\shr\\", "\\\\?\\UNC\\srv\\shr\\a\\..", ".."},
      {"\\\\srv\\shr\\x", "\\\\srv\\shr\\x", "\\\\srv\\shr\\", "x"},
      {"\\\\?\\C:\\", "\\\\?\\C:\\", "\\\\?\\C:\\", ""},
      // Refused roots are taken whole: not climbed, not split.
      {"\\\\.\\C:\\a\\..\\b", "\\\\.\\C:\\a\\..\\b", "\\\\.\\C:\\a\\..\\b", ""},
      {"\\\\?\\GLOBALROOT\\Device\\X\\..", "\\\\?\\GLOBALROOT\\Device\\X\\..", "\\\\?\\GLOBALROOT\\Device\\X\\..", ""},
      {"a\\..\\..\\b", "..\\b", "a\\..\\..", "b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // Compared with the parser itself, so that the two cannot drift apart on where a root ends.
    EXPECT_EQ(oru::detail::RootLength(c.path, PathStyle::windows), oru::detail::ParseWindowsRoot(c.path).length);
    EXPECT_EQ(oru::detail::NormalizeLexically(c.path, PathStyle::windows), c.normal);
    EXPECT_EQ(oru::detail::DirPart(c.path, PathStyle::windows), c.dirPart);
    EXPECT_EQ(oru::detail::LastComponent(c.path, PathStyle::windows), c.last);
  }
}

TEST(PathStyleText, ResolveAgainstKeepsWhatIsAbsoluteInItsStyle) {
  struct Case {
    PathStyle style;
    const char* dir;
    const char* path;
    const char* resolved;
  };
  // "E:x" and "\x" are not full paths, yet they come back unchanged, since joining them to the
  // folder would name something else. The join does not normalize: "C:/d/" keeps its slashes.
  // Under posix rules "C:\x" is an ordinary relative name.
  const Case cases[] = {
      {PathStyle::windows, "C:\\d", "x\\y", "C:\\d\\x\\y"},
      {PathStyle::windows, "C:\\d\\", "x", "C:\\d\\x"},
      {PathStyle::windows, "C:/d/", "x", "C:/d/x"},
      {PathStyle::windows, "C:\\d", "E:\\x", "E:\\x"},
      {PathStyle::windows, "C:\\d", "E:x", "E:x"},
      {PathStyle::windows, "C:\\d", "\\x", "\\x"},
      {PathStyle::windows, "C:\\d", "\\\\.\\pipe\\x", "\\\\.\\pipe\\x"},
      {PathStyle::windows, "C:\\d", "", "C:\\d"},
      {PathStyle::windows, "", "x", "x"},
      {PathStyle::posix, "/d", "x", "/d/x"},
      {PathStyle::posix, "/d/", "x", "/d/x"},
      {PathStyle::posix, "/d", "/x", "/x"},
      {PathStyle::posix, "/d", "C:\\x", "/d/C:\\x"},
      {PathStyle::posix, "/d", "\\\\.\\x", "/d/\\\\.\\x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.dir) + " + " + c.path);
    EXPECT_EQ(oru::detail::ResolveAgainst(c.dir, c.path, c.style), c.resolved);
  }
}

TEST(PathStyleText, StylesDifferInSeparatorsAndCase) {
  EXPECT_TRUE(oru::detail::IsWithin("c:\\A\\b", "C:/a", PathStyle::windows));
  // A shared beginning is not enough: the folder's name has to end at a separator, and here "b"
  // follows.
  EXPECT_FALSE(oru::detail::IsWithin("C:\\ab", "C:\\a", PathStyle::windows));
  EXPECT_FALSE(oru::detail::IsWithin("/A/b", "/a", PathStyle::posix));
  // A backslash is an ordinary character in a posix name, so this is one entry of "/", not
  // something below "/a".
  EXPECT_FALSE(oru::detail::IsWithin("/a\\b", "/a", PathStyle::posix));
  EXPECT_TRUE(oru::detail::IsWithin("/a/b", "/a", PathStyle::posix));
  EXPECT_EQ(oru::detail::NormalizeLexically("/a\\b/../c", PathStyle::posix), "/c");
  EXPECT_EQ(oru::detail::NormalizeLexically("\\\\?\\C:\\a", PathStyle::posix), "\\\\?\\C:\\a");
  EXPECT_EQ(oru::detail::LastComponent("a\\b", PathStyle::posix), "a\\b");
  // The root's own separator stays, as "C:" alone would be drive-relative.
  EXPECT_EQ(oru::detail::StripTrailingSeparators("C:\\\\", PathStyle::windows), "C:\\");
  EXPECT_EQ(oru::detail::StripTrailingSeparators("/a//", PathStyle::posix), "/a");
  EXPECT_EQ(oru::detail::RootLength("/a", PathStyle::posix), 1u);
  EXPECT_EQ(oru::detail::RootLength("C:\\a", PathStyle::posix), 0u);
}

}  // namespace
