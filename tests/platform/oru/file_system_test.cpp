// The file-system seam as both platforms promise it: opens relative to a
// folder handle, exclusive creation, renames and removals, and removal of an
// opened file only while it is the file that was seen.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "oru_test_util.h"
#include "platform/oru/file_system.h"
#include "support/temp_agent.h"

namespace {

using oru::CFsHandle;
using oru::FsInfo;
using oru::FsLinks;
using oru::IFileSystem;

IFileSystem& Fs() { return oru::FileSystem(); }

// Records the folders a walk creates; answers `code` for the `failAt`-th.
class RecordingHook : public oru::IFsCreateHook {
 public:
  // With failAt at 0 no folder is refused: the count compared with it is at least 1.
  explicit RecordingHook(int failAt = 0, int code = 0) : m_failAt(failAt), m_code(code) {}
  int OnCreated(const CFsHandle& dir) override {
    EXPECT_TRUE(dir.valid());
    FsInfo info;
    EXPECT_EQ(Fs().InfoOf(dir, info), 0);
    EXPECT_EQ(info.kind, FsInfo::Directory);
    paths.push_back(dir.path());
    // The folder just pushed is counted, so failAt is 1-based: with (2, 1234) on p/q/r, p gives 0
    // and q gives 1234.
    return static_cast<int>(paths.size()) == m_failAt ? m_code : 0;
  }
  std::vector<std::string> paths;

 private:
  int m_failAt;
  int m_code;
};

class FileSystemTest : public orutest::ScratchDir {
 protected:
  // The base class goes first, since m_dir is used right after. If the root cannot be opened, the
  // fatal assertion keeps the test body from running, while TearDown still runs.
  void SetUp() override {
    ScratchDir::SetUp();
    ASSERT_EQ(Fs().OpenDirectory(Native(m_dir), FsLinks::FollowTrusted, nullptr, m_root), 0);
  }
  void TearDown() override {
    // The handle goes before the base class's teardown: on Windows an open handle can keep a
    // folder from being deleted.
    m_root.reset();
    ScratchDir::TearDown();
  }
  static std::string Native(const std::string& path) { return orutest::Native(path); }

  // Reads from the offset already collected until a read gives 0 bytes, so the file's own position
  // plays no part. With a 7-byte buffer the 11 bytes of "hello, seam" come as 7, 4 and the 0 that
  // ends the loop.
  std::string ReadAll(const CFsHandle& file) {
    std::string out;
    char buffer[7];  // small: several reads per file
    for (;;) {
      std::uint32_t got = 0;
      EXPECT_EQ(Fs().ReadAt(file, out.size(), buffer, sizeof buffer, got), 0);
      if (got == 0) return out;
      out.append(buffer, got);
    }
  }

  // A missing name is no error here: the call gives 0 and kind None. Tests therefore check kind to
  // learn whether a name is there.
  FsInfo InfoAt(const CFsHandle& dir, const std::string& name) {
    FsInfo info;
    EXPECT_EQ(Fs().InfoAt(dir, name, info), 0) << name;
    return info;
  }

  CFsHandle m_root;
};

TEST_F(FileSystemTest, OpensAFileInAFolderAndDescribesIt) {
  svtest::WriteFileBytes(At("f.txt"), "hello, seam");
  for (auto access : {IFileSystem::Access::Read, IFileSystem::Access::Quarantine}) {
    CFsHandle f;
    ASSERT_EQ(Fs().OpenFileAt(m_root, "f.txt", access, f), 0);
    EXPECT_EQ(ReadAll(f), "hello, seam");
    FsInfo byHandle;
    ASSERT_EQ(Fs().InfoOf(f, byHandle), 0);
    EXPECT_EQ(byHandle.kind, FsInfo::File);
    EXPECT_EQ(byHandle.size, 11);
    EXPECT_TRUE(byHandle.trustedOwner);
    const FsInfo byName = InfoAt(m_root, "f.txt");
    EXPECT_EQ(byName.kind, FsInfo::File);
    EXPECT_TRUE(byName.SameFileAs(byHandle));
    EXPECT_TRUE(byName.UnchangedFrom(byHandle));
  }
  FsInfo dirInfo;
  ASSERT_EQ(Fs().InfoOf(m_root, dirInfo), 0);
  EXPECT_EQ(dirInfo.kind, FsInfo::Directory);
  EXPECT_TRUE(dirInfo.trustedOwner);
  // The entry's inode must differ from the folder's, or InfoAt would be describing the folder it
  // was handed.
  EXPECT_NE(InfoAt(m_root, "f.txt").inode, dirInfo.inode);
}

TEST_F(FileSystemTest, RefusesWhatIsNotARegularFileAndReportsMissingNames) {
  svtest::WriteFileBytes(At("file"), "x");
  CFsHandle absent;
  // Without a hook nothing is created and the missing folder is reported; the same path with a
  // hook, below, is made.
  EXPECT_TRUE(Fs().IsMissing(Fs().OpenDirectory(Native(At("sub")), FsLinks::Follow, nullptr, absent)));
  EXPECT_FALSE(absent.valid());
  CFsHandle made;
  RecordingHook hook;
  ASSERT_EQ(Fs().OpenDirectory(Native(At("sub")), FsLinks::Follow, &hook, made), 0);
  for (auto access : {IFileSystem::Access::Read, IFileSystem::Access::Quarantine}) {
    CFsHandle f;
    EXPECT_EQ(Fs().OpenFileAt(m_root, "sub", access, f), Fs().NotAFileCode());
    EXPECT_FALSE(f.valid());
    EXPECT_TRUE(Fs().IsMissing(Fs().OpenFileAt(m_root, "absent", access, f)));
    EXPECT_FALSE(f.valid());
  }
  // A file in the middle of a folder path is no folder.
  CFsHandle d;
  const int rc = Fs().OpenDirectory(Native(At("file/deeper")), FsLinks::Follow, nullptr, d);
  EXPECT_NE(rc, 0);
  EXPECT_FALSE(d.valid());
  EXPECT_NE(Fs().OpenDirectory(Native(At("file")), FsLinks::Follow, nullptr, d), 0);
  EXPECT_FALSE(d.valid());

  FsInfo missing;
  // Set to File first, so None can only come from the call and not from a default.
  missing.kind = FsInfo::File;
  EXPECT_EQ(Fs().InfoAt(m_root, "absent", missing), 0);
  EXPECT_EQ(missing.kind, FsInfo::None);
  EXPECT_EQ(InfoAt(m_root, "sub").kind, FsInfo::Directory);
}

// A folder is opened in its parent's handle, never through a link there:
// a link to a folder could lead anywhere.
TEST_F(FileSystemTest, OpensAFolderInAFolderButNoLinkNoFileAndNoMissingName) {
  std::filesystem::create_directories(At("sub/deeper"));
  svtest::WriteFileBytes(At("sub/deeper/f.txt"), "inside");
  svtest::WriteFileBytes(At("file"), "x");
  CFsHandle sub;
  ASSERT_EQ(Fs().OpenDirectoryAt(m_root, "sub", sub), 0);
  FsInfo opened;
  ASSERT_EQ(Fs().InfoOf(sub, opened), 0);
  EXPECT_EQ(opened.kind, FsInfo::Directory);
  EXPECT_TRUE(opened.SameFileAs(InfoAt(m_root, "sub")));
  CFsHandle deeper, f;
  ASSERT_EQ(Fs().OpenDirectoryAt(sub, "deeper", deeper), 0);
  ASSERT_EQ(Fs().OpenFileAt(deeper, "f.txt", IFileSystem::Access::Read, f), 0);
  EXPECT_EQ(ReadAll(f), "inside");

  CFsHandle refused;
  EXPECT_TRUE(Fs().IsMissing(Fs().OpenDirectoryAt(m_root, "absent", refused)));
  EXPECT_FALSE(refused.valid());
  EXPECT_NE(Fs().OpenDirectoryAt(m_root, "file", refused), 0);
  EXPECT_FALSE(refused.valid());
  // One plain component is all that is accepted. sub/deeper does exist, so it is refused for its
  // form and not for being absent.
  for (const char* name : {"..", ".", "sub/deeper", ""}) {
    EXPECT_NE(Fs().OpenDirectoryAt(m_root, name, refused), 0) << name;
    EXPECT_FALSE(refused.valid()) << name;
  }
  if (!orutest::MakeFolderLink(Native(At("sub")), Native(At("link")))) {
    GTEST_SKIP() << "no folder link can be made here";
  }
  // The link leads to sub, a real folder under the same root, and is refused all the same: what
  // counts is that it is a link, not where it goes.
  EXPECT_EQ(Fs().OpenDirectoryAt(m_root, "link", refused), Fs().UntrustedLinkCode());
  EXPECT_FALSE(refused.valid());
  EXPECT_TRUE(orutest::RemoveFolderLink(Native(At("link"))));
}

TEST_F(FileSystemTest, WalkCreatesMissingFoldersAndStopsAtTheHooksCode) {
  CFsHandle none;
  // Not even the first missing folder, a, may be left behind by a walk that has no hook.
  EXPECT_TRUE(Fs().IsMissing(Fs().OpenDirectory(Native(At("a/b/c")), FsLinks::Follow, nullptr, none)));
  EXPECT_FALSE(svtest::PathExists(At("a")));

  RecordingHook hook;
  CFsHandle c;
  ASSERT_EQ(Fs().OpenDirectory(Native(At("a/b/c")), FsLinks::FollowTrusted, &hook, c), 0);
  ASSERT_EQ(hook.paths.size(), 3u);
  EXPECT_TRUE(svtest::PathExists(At("a/b/c")));
  // Existing folders are opened, not made again.
  RecordingHook again;
  CFsHandle c2;
  ASSERT_EQ(Fs().OpenDirectory(Native(At("a/b/c/d")), FsLinks::Follow, &again, c2), 0);
  EXPECT_EQ(again.paths.size(), 1u);
  FsInfo i1, i2;
  ASSERT_EQ(Fs().InfoOf(c, i1), 0);
  ASSERT_EQ(Fs().InfoOf(c2, i2), 0);
  EXPECT_FALSE(i1.SameFileAs(i2));

  // The hook's code ends the walk: nothing below that folder is made.
  constexpr int kStop = 1234;
  // The hook is asked after a folder is made, so q, the second, is there although it ends the
  // walk; r is never reached.
  RecordingHook stopper(2, kStop);
  CFsHandle x;
  EXPECT_EQ(Fs().OpenDirectory(Native(At("p/q/r")), FsLinks::Follow, &stopper, x), kStop);
  EXPECT_FALSE(x.valid());
  EXPECT_TRUE(svtest::PathExists(At("p/q")));
  EXPECT_FALSE(svtest::PathExists(At("p/q/r")));
}

TEST_F(FileSystemTest, CreateFileAtIsExclusiveAndWritesRoundTrip) {
  svtest::WriteFileBytes(At("taken"), "keep me");
  CFsHandle sub;
  RecordingHook hook;
  ASSERT_EQ(Fs().OpenDirectory(Native(At("folder")), FsLinks::Follow, &hook, sub), 0);
  for (const char* name : {"taken", "folder"}) {
    CFsHandle f;
    EXPECT_NE(Fs().CreateFileAt(m_root, name, f), 0) << name;
    EXPECT_FALSE(f.valid());
  }
  EXPECT_EQ(svtest::ReadFileBytes(At("taken")), "keep me");

  CFsHandle f;
  ASSERT_EQ(Fs().CreateFileAt(m_root, "new", f), 0);
  const std::string first = orutest::RandomBytes(5000, 7);
  const std::string second = "tail";
  ASSERT_EQ(Fs().Write(f, first.data(), static_cast<std::uint32_t>(first.size())), 0);
  // A read at an offset leaves the write position where it was.
  char two[2];
  std::uint32_t got = 0;
  ASSERT_EQ(Fs().ReadAt(f, 10, two, 2, got), 0);
  ASSERT_EQ(got, 2u);
  EXPECT_EQ(std::string(two, 2), first.substr(10, 2));
  ASSERT_EQ(Fs().Write(f, second.data(), static_cast<std::uint32_t>(second.size())), 0);
  EXPECT_EQ(Fs().Sync(f), 0);
  Fs().StartWriteback(f);
  EXPECT_EQ(ReadAll(f), first + second);
  // At and past the end: nothing, and no error.
  for (std::uint64_t offset : {std::uint64_t{5004}, std::uint64_t{1} << 33}) {
    // 99 shows whether the call sets the count. The second offset, 2^33, has zero in its low 32
    // bits, so cut to 32 bits it would read the first two bytes instead of none.
    got = 99;
    EXPECT_EQ(Fs().ReadAt(f, offset, two, 2, got), 0);
    EXPECT_EQ(got, 0u);
  }
  FsInfo info;
  ASSERT_EQ(Fs().InfoOf(f, info), 0);
  EXPECT_EQ(info.size, 5004);
  EXPECT_FALSE(info.othersCanWrite);
  f.reset();
  EXPECT_FALSE(f.valid());
  EXPECT_EQ(svtest::ReadFileBytes(At("new")), first + second);
  EXPECT_EQ(Fs().Sync(m_root), 0);
}

TEST_F(FileSystemTest, ListsTheNamesOfAFolder) {
  for (const char* name : {"b", "a", "c.txt"}) svtest::WriteFileBytes(At(name), name);
  CFsHandle sub;
  RecordingHook hook;
  ASSERT_EQ(Fs().OpenDirectory(Native(At("d")), FsLinks::Follow, &hook, sub), 0);
  // The stale entry must vanish: ListDir replaces what the vector holds. The later listing of the
  // empty folder relies on the same rule, with four old names in it.
  std::vector<std::string> names{"stale"};
  ASSERT_EQ(Fs().ListDir(m_root, names), 0);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c.txt", "d"}));
  ASSERT_EQ(Fs().ListDir(sub, names), 0);
  EXPECT_TRUE(names.empty());
}

TEST_F(FileSystemTest, RenameReplacesTheTargetAndRemoveTakesTheName) {
  svtest::WriteFileBytes(At("from"), "new content");
  svtest::WriteFileBytes(At("to"), "old content");
  CFsHandle other;
  RecordingHook hook;
  ASSERT_EQ(Fs().OpenDirectory(Native(At("other")), FsLinks::Follow, &hook, other), 0);

  ASSERT_EQ(Fs().RenameAt(m_root, "from", m_root, "to"), 0);
  EXPECT_EQ(InfoAt(m_root, "from").kind, FsInfo::None);
  EXPECT_EQ(svtest::ReadFileBytes(At("to")), "new content");
  // Into another folder, to a free name.
  ASSERT_EQ(Fs().RenameAt(m_root, "to", other, "moved"), 0);
  EXPECT_EQ(svtest::ReadFileBytes(At("other/moved")), "new content");
  EXPECT_TRUE(Fs().IsMissing(Fs().RenameAt(m_root, "to", other, "again")));

  ASSERT_EQ(Fs().RemoveAt(other, "moved"), 0);
  EXPECT_FALSE(svtest::PathExists(At("other/moved")));
  EXPECT_TRUE(Fs().IsMissing(Fs().RemoveAt(other, "moved")));
}

TEST_F(FileSystemTest, RemovesAnOpenedFileOnlyWhileItIsTheFileThatWasSeen) {
  svtest::WriteFileBytes(At("shell.php"), "<?php evil(); ?>");
  // Taken before the append, so it describes 16 bytes while the file will hold 20.
  FsInfo seen = InfoAt(m_root, "shell.php");
  ASSERT_EQ(seen.kind, FsInfo::File);
  {
    std::ofstream append(At("shell.php"), std::ios::binary | std::ios::app);
    append << "more";
  }
  CFsHandle f;
  // Opened after the append, the handle is for the current file; the refusal below comes from the
  // outdated info alone.
  ASSERT_EQ(Fs().OpenFileAt(m_root, "shell.php", IFileSystem::Access::Quarantine, f), 0);
  EXPECT_EQ(Fs().RemoveOpenedFile(m_root, "shell.php", f, seen), Fs().ChangedCode());
  EXPECT_TRUE(svtest::PathExists(At("shell.php")));

  // Another file under the name is not the one seen either.
  svtest::WriteFileBytes(At("other.php"), "<?php evil(); ?>more");
  // other.php holds the very 20 bytes that shell.php now holds, so neither size nor content can
  // tell the two apart.
  FsInfo otherSeen = InfoAt(m_root, "other.php");
  EXPECT_EQ(Fs().RemoveOpenedFile(m_root, "shell.php", f, otherSeen), Fs().ChangedCode());
  EXPECT_TRUE(svtest::PathExists(At("shell.php")));

  // Info taken anew through the handle matches the file as it is, and now the removal goes
  // through.
  ASSERT_EQ(Fs().InfoOf(f, seen), 0);
  ASSERT_EQ(Fs().RemoveOpenedFile(m_root, "shell.php", f, seen), 0);
  // The handle goes before the name is looked up: on Windows a deleted file's name can linger
  // until its last handle is closed.
  f.reset();
  EXPECT_FALSE(svtest::PathExists(At("shell.php")));
  EXPECT_EQ(InfoAt(m_root, "shell.php").kind, FsInfo::None);
  EXPECT_TRUE(svtest::PathExists(At("other.php")));
}

// The caller's holding folder serves several removals: each file is held
// under its own name there and never over an entry already there, one that
// is not the file seen goes back, and the folder stays the caller's to
// remove.
TEST_F(FileSystemTest, RemovalsShareTheCallersHoldingFolderEachUnderItsOwnName) {
  if (!Fs().RemovesThroughHoldingFolder()) GTEST_SKIP() << "removals go through the handle here";
  CFsHandle hold;
  ASSERT_EQ(Fs().MakeDirectoryAt(m_root, ".hold", hold), 0);
  svtest::WriteFileBytes(At(".hold/taken.php"), "held already");
  // a.php and b.php are removed, b.php after two refusals to show that the folder is still usable.
  // taken.php meets the entry put into .hold and gives EEXIST. changed.php is rewritten after it
  // was seen; ChangedCode() is asked for at run time, so -1 stands in the table for it.
  const struct {
    const char* name;
    bool rewritten;  // written to after it was seen
    int code;        // 0, or what the removal gives: -1 the changed code
  } cases[] = {{"a.php", false, 0}, {"taken.php", false, EEXIST}, {"changed.php", true, -1}, {"b.php", false, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    svtest::WriteFileBytes(At(c.name), "<?php evil(); ?>");
    CFsHandle f;
    ASSERT_EQ(Fs().OpenFileAt(m_root, c.name, IFileSystem::Access::Quarantine, f), 0);
    FsInfo seen;
    ASSERT_EQ(Fs().InfoOf(f, seen), 0);
    // 17 bytes replace the 16 that seen describes.
    if (c.rewritten) svtest::WriteFileBytes(At(c.name), "<?php other(); ?>");
    oru::FsRemoval removal;
    removal.holdName = ".hold";
    removal.heldName = c.name;
    removal.hold = &hold;
    EXPECT_EQ(Fs().RemoveOpenedFile(m_root, c.name, f, seen, &removal), c.code < 0 ? Fs().ChangedCode() : c.code);
    // A refused removal must leave the file under its own name, a successful one must not.
    EXPECT_EQ(svtest::PathExists(At(c.name)), c.code != 0);
    if (c.rewritten) {
      EXPECT_EQ(svtest::ReadFileBytes(At(c.name)), "<?php other(); ?>");
    }
  }
  EXPECT_EQ(svtest::ReadFileBytes(At(".hold/taken.php")), "held already");
  std::vector<std::string> left;
  ASSERT_EQ(Fs().ListDir(hold, left), 0);
  // Neither a removed file nor the one put back may leave anything in the folder.
  EXPECT_EQ(left, std::vector<std::string>{"taken.php"});
  ASSERT_EQ(Fs().RemoveAt(hold, "taken.php"), 0);
  EXPECT_EQ(Fs().RemoveFolderAt(m_root, ".hold", hold), 0);
}

TEST_F(FileSystemTest, AFrozenFileIsStillTheAgentsToReadAndRemoveAndItsOtherNamesAreCounted) {
  svtest::WriteFileBytes(At("shell.php"), "<?php evil(); ?>");
  // Two names for one file, so removing one leaves the content reachable through the other.
  std::filesystem::create_hard_link(At("shell.php"), At("keep.php"));
  CFsHandle f;
  ASSERT_EQ(Fs().OpenFileAt(m_root, "shell.php", IFileSystem::Access::Quarantine, f), 0);
  ASSERT_EQ(Fs().FreezeOpenedFile(f), 0);
  EXPECT_EQ(Fs().CheckNoWriters(f), 0);
  // Taken after the freeze, so whatever the freeze changes about the file is already in the info
  // the removal compares.
  FsInfo frozen;
  ASSERT_EQ(Fs().InfoOf(f, frozen), 0);
  char buffer[32];
  std::uint32_t got = 0;
  ASSERT_EQ(Fs().ReadAt(f, 0, buffer, sizeof buffer, got), 0);
  EXPECT_EQ(std::string(buffer, got), "<?php evil(); ?>");
  oru::FsRemoval removal;
  ASSERT_EQ(Fs().RemoveOpenedFile(m_root, "shell.php", f, frozen, &removal), 0);
  // Two names less the one removed leaves 1.
  EXPECT_EQ(removal.namesLeft, 1u);
  f.reset();
  EXPECT_FALSE(svtest::PathExists(At("shell.php")));
  EXPECT_TRUE(svtest::PathExists(At("keep.php")));
}

TEST_F(FileSystemTest, PermissionWordAndAttributesThroughTheHandle) {
  svtest::WriteFileBytes(At("f"), "x");
  CFsHandle f;
  ASSERT_EQ(Fs().OpenFileAt(m_root, "f", IFileSystem::Access::Quarantine, f), 0);
  FsInfo info;
  ASSERT_EQ(Fs().InfoOf(f, info), 0);
  // Each hex digit carries read as 4 and write as 2: 0x4444 below leaves every write bit off,
  // 0x6666 sets them again. Where write must be present, only the first two digits are asked
  // about.
  EXPECT_NE(oru::PermissionWordOf(info) & 0x2200u, 0u);
  ASSERT_EQ(Fs().SetPermissionWord(f, 0x4444), 0);
  ASSERT_EQ(Fs().InfoOf(f, info), 0);
  EXPECT_EQ(oru::PermissionWordOf(info) & 0x2222u, 0u);
  EXPECT_NE(oru::PermissionWordOf(info) & 0x4000u, 0u);
  ASSERT_EQ(Fs().SetPermissionWord(f, 0x6666), 0);
  ASSERT_EQ(Fs().InfoOf(f, info), 0);
  EXPECT_NE(oru::PermissionWordOf(info) & 0x2200u, 0u);
  // True beforehand, so false has to be written by the call.
  bool cleared = true;
  EXPECT_EQ(Fs().ClearBlockingAttributes(f, cleared), 0);
  EXPECT_FALSE(cleared);  // nothing blocked it
  // info was read after the last permission change, so it still describes the file and the removal
  // accepts it.
  ASSERT_EQ(Fs().RemoveOpenedFile(m_root, "f", f, info), 0);
}

TEST_F(FileSystemTest, MakePrivateLeavesAFolderToItsOwner) {
  CFsHandle d;
  RecordingHook hook;
  ASSERT_EQ(Fs().OpenDirectory(Native(At("private")), FsLinks::Follow, &hook, d), 0);
  ASSERT_EQ(Fs().MakePrivate(d), 0);
  FsInfo info;
  ASSERT_EQ(Fs().InfoOf(d, info), 0);
  EXPECT_TRUE(info.trustedOwner);
  EXPECT_FALSE(info.othersCanWrite);
  // Still the agent's to use.
  CFsHandle f;
  ASSERT_EQ(Fs().CreateFileAt(d, "inside", f), 0);
  ASSERT_EQ(Fs().Write(f, "ok", 2), 0);
}

TEST_F(FileSystemTest, DeepFolderPathsBeyondThreeHundredCharacters) {
  // Each round adds a slash, 60 letters and the length so far: 61, 124, 188, 252, 316 and 380
  // characters. That makes six folders whose names stay below 64 characters, so it is the whole
  // path that is long and no single name.
  std::string rel;
  while (rel.size() < 320) rel += (rel.empty() ? "" : "/") + std::string(60, 'd') + std::to_string(rel.size());
  RecordingHook hook;
  CFsHandle deep;
  ASSERT_EQ(Fs().OpenDirectory(Native(At(rel)), FsLinks::FollowTrusted, &hook, deep), 0);
  EXPECT_GT(deep.path().size(), 300u);
  CFsHandle f;
  ASSERT_EQ(Fs().CreateFileAt(deep, "deep.bin", f), 0);
  ASSERT_EQ(Fs().Write(f, "deep", 4), 0);
  // Both handles go, so the second open has to find the folder by its long path again, and with no
  // hook it cannot make it.
  f.reset();
  deep.reset();

  CFsHandle again;
  ASSERT_EQ(Fs().OpenDirectory(Native(At(rel)), FsLinks::Follow, nullptr, again), 0);
  std::vector<std::string> names;
  ASSERT_EQ(Fs().ListDir(again, names), 0);
  EXPECT_EQ(names, std::vector<std::string>{"deep.bin"});
  ASSERT_EQ(Fs().OpenFileAt(again, "deep.bin", IFileSystem::Access::Read, f), 0);
  EXPECT_EQ(ReadAll(f), "deep");
  // f is still open for reading here, so the rename must work on an open file.
  ASSERT_EQ(Fs().RenameAt(again, "deep.bin", again, "renamed.bin"), 0);
  f.reset();
  ASSERT_EQ(Fs().RemoveAt(again, "renamed.bin"), 0);
  EXPECT_EQ(InfoAt(again, "renamed.bin").kind, FsInfo::None);
}

// The parent of a top-level entry is the root with its separator, "/a" giving "/" and "a"; deeper
// parents come without one at the end, "/a/b" giving "/a" and "b".
TEST(FileSystemSplitParent, ParentAndLastComponent) {
  const std::string root = orutest::IsWindows() ? "C:\\" : "/";
  const std::string sep = orutest::IsWindows() ? "\\" : "/";
  struct Case {
    std::string path, parent, name;
  };
  const Case cases[] = {
      {root + "a", root, "a"},
      {root + "a" + sep + "b", root + "a", "b"},
      {root + "a" + sep + "b" + sep + "c.txt", root + "a" + sep + "b", "c.txt"},
  };
  for (const auto& c : cases) {
    std::string parent, name;
    ASSERT_TRUE(oru::SplitParent(c.path, parent, name)) << c.path;
    EXPECT_EQ(parent, c.parent) << c.path;
    EXPECT_EQ(name, c.name) << c.path;
  }
  std::string parent, name;
  // The root has no last component, so there is nothing to split.
  EXPECT_FALSE(oru::SplitParent(root, parent, name));
}

}  // namespace
