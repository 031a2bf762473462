/*
 * Checks path handling on text alone and against real files. The PathText tests compare normalised
 * or split paths and need none of the named files to exist, while the ScratchDir tests create
 * entries under m_dir and look at them through CDirCom, CFileInfo, CDirUtil, CFileUtil and
 * CEnumDirSimple. The AppPath test overrides the process-wide program path and puts it back at the
 * end. Where the platforms differ, orutest::IsWindows picks the cases at run time, and expected
 * scratch paths are brought to the platform's separators before they are compared.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "oru_test_util.h"
#include "platform/oru/dir_com.h"
#include "platform/oru/enum_dir.h"
#include "platform/oru/file_info.h"
#include "platform/oru/file_util.h"
#include "platform/oru/tool_util.h"
#include "support/temp_agent.h"

namespace fs = std::filesystem;
using orutest::Native;
using orutest::ScratchDir;

namespace {

struct PathCase {
  std::string input;
  std::string expected;
};

// The single byte is filler; the tests that use this care only that a file exists.
void MakeFile(const std::string& path) { svtest::WriteFileBytes(path, "x"); }

}  // namespace

// No disk lookup may be needed: in /nowhere/x/../../y the first .. removes x and the second
// removes nowhere, leaving /y although /nowhere need not exist. A .. at the root stays at the
// root.
TEST(PathText, AbsolutePathsResolveDotsOnTheText) {
  static const std::vector<PathCase> windows = {
      {"C:\\a\\b\\..\\c", "C:\\a\\c"}, {"C:/a/./b/", "C:\\a\\b"}, {"C:\\a\\\\b", "C:\\a\\b"},
      {"C:\\..\\..", "C:\\"},          {"C:\\", "C:\\"},          {"C:/nowhere/x/../../y", "C:\\y"}};
  static const std::vector<PathCase> posix = {{"/a/b/../c", "/a/c"}, {"/a/./b/", "/a/b"}, {"//a///b", "/a/b"},
                                              {"/../..", "/"},       {"/", "/"},          {"/nowhere/x/../../y", "/y"}};
  const std::vector<PathCase>& cases = orutest::IsWindows() ? windows : posix;
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.input);
    oru::CDirCom dir(c.input);
    EXPECT_EQ(dir.absolutePath(), c.expected);
    // An empty name means the directory itself, with no separator added at the end.
    EXPECT_EQ(dir.absoluteFilePath(""), c.expected);
    EXPECT_EQ(dir.path(), c.expected);
    EXPECT_EQ(oru::CFileInfo(c.input).absoluteFilePath(), c.expected);
  }
}

// A common text prefix is not enough: /ab begins with /a but is a different component, so it lies
// outside. A directory counts as within itself, whether or not it is written with a final
// separator.
TEST(PathText, IsWithinComparesNormalFormsWholeComponentsOnly) {
  struct Case {
    std::string path, dir;
    bool within;
  };
  // Letter case and the kind of slash do not matter here, so c:/A/B/x lies in C:\a\b. The POSIX
  // table expects the opposite for case: /A/b is not in /a.
  static const std::vector<Case> windows = {{"C:\\a\\b", "C:\\a", true},        {"C:\\a", "C:\\a\\", true},
                                            {"c:/A/B/x", "C:\\a\\b", true},     {"C:\\ab", "C:\\a", false},
                                            {"C:\\a\\..\\b", "C:\\a", false},   {"D:\\a", "C:\\a", false},
                                            {"C:\\x\\..\\a\\f", "C:\\a", true}, {"", "C:\\a", false}};
  // The root is a case of its own, since its text already ends in the separator that otherwise
  // marks a component's end. An empty path lies in no directory, not even the current one.
  static const std::vector<Case> posix = {
      {"/a/b", "/a", true},      {"/a", "/a/", true},      {"/a//b/./x", "/a/b", true},
      {"/ab", "/a", false},      {"/a/../b", "/a", false}, {"/A/b", "/a", false},
      {"/x/../a/f", "/a", true}, {"/etc", "/", true},      {"", "/a", false}};
  for (const Case& c : orutest::IsWindows() ? windows : posix) {
    SCOPED_TRACE(c.path + " in " + c.dir);
    EXPECT_EQ(c.within, oru::CFileInfo::IsWithin(c.path, c.dir));
  }
}

TEST(PathText, RelativePathsHangOffTheCurrentDirectory) {
  const std::string cwd = fs::current_path().string();
  EXPECT_EQ(oru::CDirCom("x/../y").absolutePath(), (fs::current_path() / "y").string());
  // Both an empty path and no path at all stand for the current directory.
  EXPECT_EQ(oru::CDirCom("").absolutePath(), cwd);
  EXPECT_EQ(oru::CDirCom().absolutePath(), cwd);
  EXPECT_EQ(oru::CFileInfo("a/./b.txt").absoluteFilePath(), Native(cwd + "/a/b.txt"));
}

// The test is made on the normal form, so /tmp/.. is the root as well.
TEST(PathText, IsRoot) {
  using Cases = std::vector<std::pair<std::string, bool>>;
  static const Cases windows = {{"C:\\", true}, {"C:/", true}, {"C:\\x\\..", true}, {"C:\\Windows", false}};
  static const Cases posix = {{"/", true}, {"/tmp/..", true}, {"/tmp", false}, {"/a/b", false}};
  const Cases& cases = orutest::IsWindows() ? windows : posix;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    EXPECT_EQ(oru::CDirCom(c.first).isRoot(), c.second);
  }
}

// The text is cut at its last separator and not normalised: C:/x keeps its slash as C:/, and a/
// gives a. A bare name has no directory part and gives an empty string, while a root is its own
// parent.
TEST(PathText, GetFileDirPath) {
  std::vector<PathCase> cases = {{"/x", "/"}, {"/a/b", "/a"}, {"a/b/c", "a/b"}, {"name", ""},
                                 {"/", "/"},  {"a/", "a"},    {"", ""}};
  if (orutest::IsWindows()) {
    cases.insert(cases.end(),
                 {{"C:\\x", "C:\\"}, {"C:\\a\\b.txt", "C:\\a"}, {"C:/x", "C:/"}, {"a\\b", "a"}, {"C:\\a/b", "C:\\a"}});
  } else {
    cases.push_back({"a\\b", ""});  // a backslash is a name character here
  }
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(oru::CToolUtil::GetFileDirPath(c.input), c.expected);
  }
}

TEST(PathText, FileName) {
  // A final slash is dropped before the name is taken, so /a/b/ gives b, where GetFileDirPath
  // would treat the same slash as the cut. The root has no name.
  const std::vector<PathCase> cases = {{"a/b/c.txt", "c.txt"}, {"c.txt", "c.txt"}, {"/a/b/", "b"}, {"/", ""}, {"", ""}};
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(oru::CFileInfo(c.input).fileName(), c.expected);
  }
  if (orutest::IsWindows()) {
    EXPECT_EQ(oru::CFileInfo("C:\\q\\name.bin").fileName(), "name.bin");
  }
}

TEST(AppPath, DefaultIsTheProgramsDirectoryAndCanBeOverridden) {
  // An empty path drops any override, so the first answer is the program's own directory even if
  // an earlier test set another.
  oru::CDirCom::SetCurrentAppPath("");
  const std::string own = oru::CDirCom::currentAppPath();
  ASSERT_FALSE(own.empty());
  // The path must already be in normal form, so normalising it again changes nothing.
  EXPECT_TRUE(oru::CDirCom(own).absolutePath() == own) << own;
  // Finding the test program itself in that directory shows that it is the program's folder and
  // not merely the current one.
  EXPECT_TRUE(oru::CFileUtil::IsFile(own + "/oru_tests") || oru::CFileUtil::IsFile(own + "/oru_tests.exe")) << own;

  const std::string elsewhere = svtest::MakeTempDir();
  const unsigned before = oru::CDirCom::AppPathGeneration();
  oru::CDirCom::SetCurrentAppPath(elsewhere + "/bin/./x64");
  EXPECT_EQ(oru::CDirCom::currentAppPath(), Native(elsewhere + "/bin/x64"));
  // Only a change is asserted, not its size: whoever remembers the generation can tell that the
  // path has been set since.
  EXPECT_NE(oru::CDirCom::AppPathGeneration(), before);

  // The override holds for the whole process, so it has to go before later tests ask for the path.
  oru::CDirCom::SetCurrentAppPath("");
  EXPECT_EQ(oru::CDirCom::currentAppPath(), own);
  svtest::RemoveTree(elsewhere);
}

TEST_F(ScratchDir, CdAlwaysMovesAndTellsWhetherTheTargetIsADirectory) {
  ASSERT_TRUE(fs::create_directories(At("d/e")));
  MakeFile(At("d/file"));
  oru::CDirCom dir(m_dir);

  EXPECT_TRUE(dir.cd("d/e"));
  EXPECT_EQ(dir.absolutePath(), Native(At("d/e")));
  // The position moves even though cd fails. From d/e this leads to d/missing, and the later
  // ../file is resolved from there, giving d/file.
  EXPECT_FALSE(dir.cd("../missing"));
  EXPECT_EQ(dir.absolutePath(), Native(At("d/missing")));
  EXPECT_FALSE(dir.exists());
  EXPECT_FALSE(dir.cd("../file"));  // a file is no directory
  // Starts from d/file, where the failed cd left it: one .. gives d, the next the scratch folder.
  EXPECT_TRUE(dir.cd("../.."));
  EXPECT_EQ(dir.absolutePath(), Native(m_dir));
  EXPECT_TRUE(dir.cd(At("d")));  // absolute targets replace the position
  EXPECT_EQ(dir.absolutePath(), Native(At("d")));

  // Names are looked up below the current position, and both files and directories count as
  // existing.
  EXPECT_TRUE(dir.exists("file"));
  EXPECT_TRUE(dir.exists("e"));
  EXPECT_FALSE(dir.exists("nothing"));
  EXPECT_EQ(dir.absoluteFilePath("e/../file"), Native(At("d/file")));

  dir = At("d/e/..");
  EXPECT_EQ(dir.path(), Native(At("d")));
}

TEST_F(ScratchDir, MkdirMakesOneLevelOnly) {
  oru::CDirCom dir(m_dir);
  EXPECT_TRUE(dir.mkdir("one"));
  EXPECT_TRUE(oru::CDirUtil::IsDir(At("one")));
  EXPECT_FALSE(dir.mkdir("one"));  // already there
  // The parent two is missing, so the call fails and must not leave two behind.
  EXPECT_FALSE(dir.mkdir("two/three"));
  EXPECT_FALSE(svtest::PathExists(At("two")));
}

TEST_F(ScratchDir, MkpathAndMakeDirPathCreateEveryMissingLevel) {
  oru::CDirCom dir(m_dir);
  EXPECT_TRUE(dir.mkpath("a/b/c"));
  EXPECT_TRUE(oru::CDirUtil::IsDir(At("a/b/c")));
  EXPECT_TRUE(dir.mkpath("a/b/c"));  // an existing directory is success
  // An absolute path is used as it is, not appended to dir.
  EXPECT_TRUE(dir.mkpath(At("abs/x")));

  EXPECT_TRUE(oru::CDirUtil::MakeDirPath(At("p/q/r")));
  EXPECT_TRUE(oru::CDirUtil::IsDir(At("p/q/r")));
  EXPECT_TRUE(oru::CDirUtil::MakeDirPath(At("p/q")));

  MakeFile(At("plain"));
  // A file in the way is an error, whether it stands at the end of the path or in the middle, and
  // it must not be replaced by a directory.
  EXPECT_FALSE(oru::CDirUtil::MakeDirPath(At("plain")));
  EXPECT_FALSE(oru::CDirUtil::MakeDirPath(At("plain/sub")));
  EXPECT_FALSE(dir.mkpath("plain/sub"));
  EXPECT_FALSE(oru::CDirUtil::IsDir(At("plain")));
  EXPECT_FALSE(oru::CDirUtil::IsDir(At("missing")));
}

TEST_F(ScratchDir, FileInfoTellsFilesFromDirectories) {
  ASSERT_TRUE(fs::create_directories(At("sub")));
  const std::time_t before = std::time(nullptr);
  MakeFile(At("sub/f.txt"));
  const std::time_t after = std::time(nullptr);

  oru::CFileInfo file(At("sub/f.txt"));
  EXPECT_TRUE(file.exists());
  EXPECT_TRUE(file.isFile());
  EXPECT_TRUE(oru::CFileUtil::IsFile(At("sub/f.txt")));
  EXPECT_EQ(file.GetParentDir(), Native(At("sub")));
  // For a file this is the folder that holds it, but for a directory, or a path that does not
  // exist, it is the path itself. GetParentDir goes one level up in all three cases.
  EXPECT_EQ(file.absolutePath(), Native(At("sub")));
  const std::int64_t mtime = file.GetFileModifyTime().ToTime_t();
  // Two seconds of slack on either side, since a file system may store times more coarsely than
  // the clock gives them.
  EXPECT_GE(mtime, static_cast<std::int64_t>(before) - 2);
  EXPECT_LE(mtime, static_cast<std::int64_t>(after) + 2);

  oru::CFileInfo dir(At("sub"));
  EXPECT_TRUE(dir.exists());
  EXPECT_FALSE(dir.isFile());
  EXPECT_FALSE(oru::CFileUtil::IsFile(At("sub")));
  EXPECT_EQ(dir.absolutePath(), Native(At("sub")));
  EXPECT_EQ(dir.GetParentDir(), Native(m_dir));

  oru::CFileInfo missing(At("nothing"));
  EXPECT_FALSE(missing.exists());
  EXPECT_FALSE(oru::CFileInfo::exists(At("nothing")));
  EXPECT_FALSE(missing.isFile());
  // Zero stands for no time, so callers must not take it for a real date.
  EXPECT_EQ(missing.GetFileModifyTime().ToTime_t(), 0);
  EXPECT_EQ(missing.absolutePath(), Native(At("nothing")));
  EXPECT_EQ(missing.GetParentDir(), Native(m_dir));
}

TEST_F(ScratchDir, EnumDirListsExactlyTheEntries) {
  MakeFile(At("a"));
  MakeFile(At(".hidden"));
  ASSERT_TRUE(fs::create_directories(At("c/inner")));
  const char sep = orutest::IsWindows() ? '\\' : '/';

  oru::CEnumDirSimple list(m_dir);
  // A multiset, because a set would hide an entry that is listed twice. It also makes the order of
  // listing irrelevant.
  std::multiset<std::string> names;
  for (std::string entry = list.GetNext(); !entry.empty(); entry = list.GetNext()) {
    const std::string name = oru::CFileInfo(entry).fileName();
    EXPECT_EQ(entry, m_dir + sep + name);
    names.insert(name);
  }
  // Hidden files are listed, . and .. are not, and inner is absent because the listing does not go
  // into subdirectories.
  EXPECT_EQ(names, (std::multiset<std::string>{".hidden", "a", "c"}));
  EXPECT_EQ(list.GetNext(), "");  // stays at the end

  ASSERT_TRUE(fs::create_directories(At("empty")));
  // An empty folder, a missing one and a plain file all end at once with an empty string, so
  // GetNext alone cannot tell them apart.
  EXPECT_EQ(oru::CEnumDirSimple(At("empty")).GetNext(), "");
  EXPECT_EQ(oru::CEnumDirSimple(At("missing")).GetNext(), "");
  EXPECT_EQ(oru::CEnumDirSimple(At("a")).GetNext(), "");
}
