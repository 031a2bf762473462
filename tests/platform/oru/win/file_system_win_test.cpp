// The Windows forms of the file-system seam: \\?\ long paths and names
// Win32 would read as devices, sharing that pins folders and denies
// writers, deletion through the handle, read-only targets, and reparse
// points as Wine shows them (Unix links made on the host side, see
// tests/CMakeLists.txt).
#include "platform/windows_api.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "../oru_test_util.h"
#include "platform/oru/file_system.h"
#include "platform/oru/install_trust.h"
#include "platform/oru/string_util.h"
#include "support/fault_seam.h"
#include "support/path_fence.h"
#include "support/temp_agent.h"
#include "wine_host.h"

namespace {

using oru::CFsHandle;
using oru::FsInfo;
using oru::FsLinks;
using oru::IFileSystem;

IFileSystem& Fs() { return oru::FileSystem(); }

std::wstring Long(const std::string& plain) { return L"\\\\?\\" + oru::CStringUtil::s2ws(plain); }

DWORD Attributes(const std::string& plain) { return GetFileAttributesW(Long(plain).c_str()); }

class CountingHook : public oru::IFsCreateHook {
 public:
  int OnCreated(const CFsHandle&) override {
    ++count;
    return 0;
  }
  int count = 0;
};

class FileSystemWinTest : public orutest::ScratchDir {
 protected:
  void SetUp() override {
    ScratchDir::SetUp();
    m_base = orutest::Native(m_dir);
    ASSERT_EQ(Fs().OpenDirectory(m_base, FsLinks::FollowTrusted, nullptr, m_root), 0);
  }
  void TearDown() override {
    m_root.reset();
    ScratchDir::TearDown();
  }
  std::string In(const std::string& rel) const { return m_base + "\\" + rel; }

  std::string m_base;
  CFsHandle m_root;
};

TEST_F(FileSystemWinTest, LongPathsThroughTheSeam) {
  // Wine keeps files under Unix paths, which stop at PATH_MAX (4096 bytes).
  const std::string unixBase = orutest::UnixPathOf(m_base);
  for (std::size_t want : {std::size_t{1000}, std::size_t{5000}}) {
    SCOPED_TRACE(want);
    std::vector<std::string> folders;
    std::string path = m_base;
    while (path.size() < want) {
      path += "\\" + std::string(120, 'L') + std::to_string(folders.size());
      folders.push_back(path);
    }
    if (!unixBase.empty() && unixBase.size() + (path.size() - m_base.size()) + 16 >= 4096) {
      std::cout << "note: a path of " << path.size()
                << " characters not tried: under Wine its Unix form would pass PATH_MAX\n";
      continue;
    }
    CountingHook hook;
    CFsHandle deep;
    ASSERT_EQ(Fs().OpenDirectory(path, FsLinks::FollowTrusted, &hook, deep), 0);
    EXPECT_EQ(hook.count, static_cast<int>(folders.size()));
    CFsHandle f;
    ASSERT_EQ(Fs().CreateFileAt(deep, "data.bin", f), 0);
    ASSERT_EQ(Fs().Write(f, "long", 4), 0);
    f.reset();
    deep.reset();

    CFsHandle again;
    ASSERT_EQ(Fs().OpenDirectory(path, FsLinks::Follow, nullptr, again), 0);
    ASSERT_EQ(Fs().OpenFileAt(again, "data.bin", IFileSystem::Access::Quarantine, f), 0);
    char buffer[8];
    std::uint32_t got = 0;
    ASSERT_EQ(Fs().ReadAt(f, 0, buffer, sizeof buffer, got), 0);
    EXPECT_EQ(std::string(buffer, got), "long");
    FsInfo seen;
    ASSERT_EQ(Fs().InfoOf(f, seen), 0);
    ASSERT_EQ(Fs().RemoveOpenedFile(again, "data.bin", f, seen), 0);
    f.reset();
    again.reset();
    EXPECT_EQ(Attributes(path + "\\data.bin"), INVALID_FILE_ATTRIBUTES);
    // The scratch clean-up cannot reach this deep; the folders go here.
    for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
      EXPECT_TRUE(RemoveDirectoryW(Long(*it).c_str())) << GetLastError();
    }
  }
}

TEST_F(FileSystemWinTest, NamesAreTakenAsTheyAre) {
  // Through \\?\ a device name is a plain file name.
  CFsHandle con;
  ASSERT_EQ(Fs().CreateFileAt(m_root, "CON", con), 0);
  EXPECT_EQ(GetFileType(reinterpret_cast<HANDLE>(con.native())), DWORD{FILE_TYPE_DISK});
  ASSERT_EQ(Fs().Write(con, "not a console", 13), 0);
  con.reset();
  std::vector<std::string> names;
  ASSERT_EQ(Fs().ListDir(m_root, names), 0);
  EXPECT_EQ(names, std::vector<std::string>{"CON"});
  ASSERT_EQ(Fs().OpenFileAt(m_root, "CON", IFileSystem::Access::Read, con), 0);
  con.reset();
  ASSERT_EQ(Fs().RemoveAt(m_root, "CON"), 0);

  // Anything but one component is refused before it reaches the system.
  svtest::WriteFileBytes(At("f"), "x");
  for (const char* bad : {"", ".", "..", "..\\x", "a\\b", "a/b", "f:stream"}) {
    SCOPED_TRACE(bad);
    CFsHandle h;
    FsInfo info;
    EXPECT_EQ(Fs().OpenFileAt(m_root, bad, IFileSystem::Access::Read, h), ERROR_INVALID_NAME);
    EXPECT_EQ(Fs().CreateFileAt(m_root, bad, h), ERROR_INVALID_NAME);
    EXPECT_EQ(Fs().InfoAt(m_root, bad, info), ERROR_INVALID_NAME);
    EXPECT_EQ(Fs().RemoveAt(m_root, bad), ERROR_INVALID_NAME);
    EXPECT_EQ(Fs().RenameAt(m_root, "f", m_root, bad), ERROR_INVALID_NAME);
  }
  ASSERT_EQ(Fs().ListDir(m_root, names), 0);
  EXPECT_EQ(names, std::vector<std::string>{"f"});
}

TEST_F(FileSystemWinTest, RenameReplacesAReadOnlyTarget) {
  svtest::WriteFileBytes(At("incoming"), "restored");
  svtest::WriteFileBytes(At("target"), "old");
  ASSERT_TRUE(SetFileAttributesW(Long(In("target")).c_str(), FILE_ATTRIBUTE_READONLY));
  ASSERT_EQ(Fs().RenameAt(m_root, "incoming", m_root, "target"), 0);
  EXPECT_EQ(svtest::ReadFileBytes(At("target")), "restored");
  EXPECT_EQ(Attributes(In("incoming")), INVALID_FILE_ATTRIBUTES);
  // What replaced it keeps its own attributes.
  EXPECT_EQ(Attributes(In("target")) & FILE_ATTRIBUTE_READONLY, 0u);
}

TEST_F(FileSystemWinTest, AnOpenedFileIsRenamedThroughItsOwnHandle) {
  // Wine's server renames an open file by the path it was opened by, which
  // names the planted file here; Windows renames the file the handle has.
  if (!orutest::UnixPathOf(m_base).empty()) GTEST_SKIP() << "Wine renames an open file by the path it was opened by";
  // The staging file shares deletion: another may move its name away and
  // put a file of its own there before the rename.
  CFsHandle staged;
  ASSERT_EQ(Fs().CreateFileAt(m_root, "staging", staged), 0);
  ASSERT_EQ(Fs().Write(staged, "agent's", 7), 0);
  ASSERT_TRUE(MoveFileExW(Long(In("staging")).c_str(), Long(In("moved")).c_str(), 0)) << GetLastError();
  svtest::WriteFileBytes(At("staging"), "planted");
  svtest::WriteFileBytes(At("target"), "old");
  ASSERT_TRUE(SetFileAttributesW(Long(In("target")).c_str(), FILE_ATTRIBUTE_READONLY));
  ASSERT_EQ(Fs().RenameOpenedAt(staged, m_root, "staging", m_root, "target"), 0);
  staged.reset();
  EXPECT_EQ(svtest::ReadFileBytes(At("target")), "agent's");
  EXPECT_EQ(svtest::ReadFileBytes(At("staging")), "planted");
  EXPECT_EQ(Attributes(In("moved")), INVALID_FILE_ATTRIBUTES);
}

TEST_F(FileSystemWinTest, QuarantineHandleDeletesThroughItselfAndDeniesWriters) {
  svtest::WriteFileBytes(At("shell.asp"), "<% evil %>");
  const std::wstring path = Long(In("shell.asp"));
  struct Holder {
    DWORD access, share;
    int open;  // what opening for quarantine answers while it is held
  };
  const Holder holders[] = {
      {GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0},
      {GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, ERROR_SHARING_VIOLATION},  // no delete sharing
      {GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, ERROR_SHARING_VIOLATION},  // a writer
  };
  for (const auto& holder : holders) {
    SCOPED_TRACE(holder.share);
    HANDLE other = CreateFileW(path.c_str(), holder.access, holder.share, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    CFsHandle f;
    EXPECT_EQ(Fs().OpenFileAt(m_root, "shell.asp", IFileSystem::Access::Quarantine, f), holder.open);
    // Reading alone never collides.
    CFsHandle reader;
    EXPECT_EQ(Fs().OpenFileAt(m_root, "shell.asp", IFileSystem::Access::Read, reader), 0);
    CloseHandle(other);
  }

  CFsHandle f;
  ASSERT_EQ(Fs().OpenFileAt(m_root, "shell.asp", IFileSystem::Access::Quarantine, f), 0);
  HANDLE writer = CreateFileW(path.c_str(), GENERIC_WRITE, 7, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), DWORD{ERROR_SHARING_VIOLATION});
  if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
  // Another reader holds the name while the file is deleted through the handle.
  HANDLE reader = CreateFileW(path.c_str(), GENERIC_READ, 7, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  FsInfo seen;
  ASSERT_EQ(Fs().InfoOf(f, seen), 0);
  EXPECT_EQ(Fs().RemoveOpenedFile(m_root, "shell.asp", f, seen), 0);
  CloseHandle(reader);
  f.reset();
  EXPECT_EQ(Attributes(In("shell.asp")), INVALID_FILE_ATTRIBUTES);

  // A handle for reading has no right to delete.
  svtest::WriteFileBytes(At("plain"), "x");
  CFsHandle r;
  ASSERT_EQ(Fs().OpenFileAt(m_root, "plain", IFileSystem::Access::Read, r), 0);
  ASSERT_EQ(Fs().InfoOf(r, seen), 0);
  EXPECT_EQ(Fs().RemoveOpenedFile(m_root, "plain", r, seen), ERROR_ACCESS_DENIED);
  r.reset();
  EXPECT_NE(Attributes(In("plain")), INVALID_FILE_ATTRIBUTES);
}

TEST_F(FileSystemWinTest, AFileWithAnotherNameIsCountedThroughItsHandle) {
  svtest::WriteFileBytes(At("shell.asp"), "<% evil %>");
  ASSERT_TRUE(CreateHardLinkW(Long(In("other.asp")).c_str(), Long(In("shell.asp")).c_str(), nullptr)) << GetLastError();
  CFsHandle f;
  ASSERT_EQ(Fs().OpenFileAt(m_root, "shell.asp", IFileSystem::Access::Quarantine, f), 0);
  FsInfo seen;
  ASSERT_EQ(Fs().InfoOf(f, seen), 0);
  EXPECT_EQ(seen.links, 2u);
  ASSERT_EQ(Fs().FreezeOpenedFile(f), 0);
  // What the freeze leaves at the other name (owner the agent, a protected
  // DACL) shows only on Windows: Wine answers from the Unix mode.
  ASSERT_EQ(Fs().InfoOf(f, seen), 0);
  oru::FsRemoval removal;
  ASSERT_EQ(Fs().RemoveOpenedFile(m_root, "shell.asp", f, seen, &removal), 0);
  EXPECT_EQ(removal.namesLeft, 1u);
  f.reset();
  EXPECT_EQ(Attributes(In("shell.asp")), INVALID_FILE_ATTRIBUTES);
  EXPECT_NE(Attributes(In("other.asp")), INVALID_FILE_ATTRIBUTES);
}

TEST_F(FileSystemWinTest, AHeldFolderPinsEveryFolderOfItsPath) {
  CountingHook hook;
  CFsHandle c;
  ASSERT_EQ(Fs().OpenDirectory(In("a\\b\\c"), FsLinks::FollowTrusted, &hook, c), 0);
  EXPECT_EQ(c.path(), In("a\\b\\c"));
  for (const char* rel : {"a\\b\\c", "a\\b", "a"}) {
    EXPECT_FALSE(MoveFileExW(Long(In(rel)).c_str(), Long(In("moved")).c_str(), 0)) << rel;
  }
  EXPECT_FALSE(RemoveDirectoryW(Long(In("a\\b\\c")).c_str()));
  // A moved handle keeps the chain; closing it lets go of all of it.
  CFsHandle moved(std::move(c));
  EXPECT_FALSE(c.valid());
  EXPECT_FALSE(MoveFileExW(Long(In("a")).c_str(), Long(In("moved")).c_str(), 0));
  moved.reset();
  EXPECT_TRUE(MoveFileExW(Long(In("a")).c_str(), Long(In("moved")).c_str(), 0)) << GetLastError();
}

TEST_F(FileSystemWinTest, AttributesAreChangedThroughTheHandle) {
  svtest::WriteFileBytes(At("f"), "x");
  const DWORD blocking = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
  ASSERT_TRUE(SetFileAttributesW(Long(In("f")).c_str(), blocking | FILE_ATTRIBUTE_ARCHIVE));
  CFsHandle f;
  ASSERT_EQ(Fs().OpenFileAt(m_root, "f", IFileSystem::Access::Quarantine, f), 0);
  FsInfo info;
  ASSERT_EQ(Fs().InfoOf(f, info), 0);
  EXPECT_EQ(info.mode & blocking, blocking);
  EXPECT_EQ(oru::PermissionWordOf(info), 0x4444u);
  bool cleared = false;
  ASSERT_EQ(Fs().ClearBlockingAttributes(f, cleared), 0);
  EXPECT_TRUE(cleared);
  EXPECT_EQ(Attributes(In("f")) & (blocking | FILE_ATTRIBUTE_ARCHIVE), DWORD{FILE_ATTRIBUTE_ARCHIVE});
  // The owner's write bits decide, as CFileCom's.
  struct Case {
    std::uint32_t word;
    bool readOnly;
  };
  for (const Case& c : {Case{0x4444, true}, Case{0x6666, false}, Case{0x4446, true}, Case{0x6444, false}}) {
    ASSERT_EQ(Fs().SetPermissionWord(f, c.word), 0);
    EXPECT_EQ((Attributes(In("f")) & FILE_ATTRIBUTE_READONLY) != 0, c.readOnly) << std::hex << c.word;
  }
  ASSERT_EQ(Fs().InfoOf(f, info), 0);
  EXPECT_EQ(oru::PermissionWordOf(info), 0x6666u);
}

// Links and modes the CTest fixture made on the host side, as Unix paths.
std::string UnixFixture() {
  const char* dir = std::getenv("SORVANE_UNIX_FIXTURE");
  return dir != nullptr ? orutest::DosPathOf(dir) : std::string();
}

TEST_F(FileSystemWinTest, FollowsAUnixDirectoryLinkInAParent) {
  const std::string fixture = UnixFixture();
  if (fixture.empty()) {
    // A link made from here: Wine answers success and makes nothing.
    const BOOL made = CreateSymbolicLinkW(Long(In("link")).c_str(), Long(m_base).c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY);
    if (!made || Attributes(In("link")) == INVALID_FILE_ATTRIBUTES) {
      GTEST_SKIP() << "no directory link: not run by CTest under Wine (SORVANE_UNIX_FIXTURE unset), "
                      "and CreateSymbolicLinkW made none";
    }
    GTEST_SKIP() << "a link made by CreateSymbolicLinkW: run under CTest on Wine for this case";
  }
  // link -> real; real\inner\f holds "linked".
  CFsHandle real;
  ASSERT_EQ(Fs().OpenDirectory(fixture + "\\real\\inner", FsLinks::Follow, nullptr, real), 0);
  CFsHandle parent;
  ASSERT_EQ(Fs().OpenDirectory(fixture, FsLinks::Follow, nullptr, parent), 0);
  FsInfo entry;
  ASSERT_EQ(Fs().InfoAt(parent, "link", entry), 0);
  EXPECT_EQ(entry.kind, FsInfo::Link);
  CFsHandle f;
  EXPECT_EQ(Fs().OpenFileAt(parent, "link", IFileSystem::Access::Read, f), Fs().NotAFileCode());

  for (FsLinks policy : {FsLinks::Follow, FsLinks::FollowTrusted}) {
    CFsHandle through;
    std::string where;
    // Under Wine every file is the process user's own: a trusted owner.
    ASSERT_EQ(Fs().OpenDirectory(fixture + "\\link\\inner", policy, nullptr, through, &where), 0);
    FsInfo a, b;
    ASSERT_EQ(Fs().InfoOf(through, a), 0);
    ASSERT_EQ(Fs().InfoOf(real, b), 0);
    EXPECT_TRUE(a.SameFileAs(b));
    // Later opens go by the target, not through the link again.
    EXPECT_EQ(through.path().find("\\link"), std::string::npos) << through.path();
    ASSERT_EQ(Fs().OpenFileAt(through, "f", IFileSystem::Access::Read, f), 0);
    char buffer[16];
    std::uint32_t got = 0;
    ASSERT_EQ(Fs().ReadAt(f, 0, buffer, sizeof buffer, got), 0);
    EXPECT_EQ(std::string(buffer, got), "linked\n");
    // The link itself is held too: it cannot be re-pointed by renaming.
    EXPECT_FALSE(MoveFileExW(Long(fixture + "\\link").c_str(), Long(fixture + "\\link2").c_str(), 0));
  }
}

TEST_F(FileSystemWinTest, OthersCanWriteFollowsTheFolderDacl) {
  const std::string fixture = UnixFixture();
  if (fixture.empty()) GTEST_SKIP() << "needs the folders the CTest fixture makes with Unix modes 0777 and 0755";
  struct Case {
    const char* folder;
    bool othersCanWrite;
  };
  for (const Case& c : {Case{"open", true}, Case{"closed", false}}) {
    CFsHandle d;
    ASSERT_EQ(Fs().OpenDirectory(fixture + "\\" + c.folder, FsLinks::FollowTrusted, nullptr, d), 0);
    FsInfo info;
    ASSERT_EQ(Fs().InfoOf(d, info), 0);
    EXPECT_EQ(info.othersCanWrite, c.othersCanWrite) << c.folder;
    EXPECT_TRUE(info.trustedOwner) << c.folder;
  }
}

// A link is followed only where nobody but the system and the agent could
// have written it: its owner is not enough (a junction's owner is its
// folder's, whoever wrote the reparse data). Wine reports the DACL of the
// folder linked to, made from its Unix mode: 0777 lets everyone write.
TEST_F(FileSystemWinTest, ALinkOthersCouldHaveWrittenIsNotFollowed) {
  const std::string fixture = UnixFixture();
  if (fixture.empty()) GTEST_SKIP() << "needs the links the CTest fixture makes to folders of Unix modes 0777 and 0755";
  struct Case {
    const char* link;
    bool followed;
  };
  for (const Case& c : {Case{"openlink", false}, Case{"link", true}}) {
    SCOPED_TRACE(c.link);
    CFsHandle through;
    std::string where;
    const int rc = Fs().OpenDirectory(fixture + "\\" + c.link, FsLinks::FollowTrusted, nullptr, through, &where);
    if (c.followed) {
      EXPECT_EQ(rc, 0);
    } else {
      EXPECT_EQ(rc, Fs().UntrustedLinkCode());
      EXPECT_EQ(where, fixture + "\\" + c.link);
    }
    CFsHandle any;
    EXPECT_EQ(Fs().OpenDirectory(fixture + "\\" + c.link, FsLinks::Follow, nullptr, any), 0);
  }
}

// The agent's path as Wine describes it: a folder of mode 0777 above the
// agent lets everyone remove or rename its entries. Wine's own descriptors
// are read and judged; the verdict is only advisory under Wine.
TEST_F(FileSystemWinTest, TheAgentPathCheckFindsAFolderOthersCanChange) {
  const std::string fixture = UnixFixture();
  if (fixture.empty()) GTEST_SKIP() << "needs the folders the CTest fixture makes with Unix modes 0777 and 0755";
  // Below a folder others can change (a checkout in /tmp, say) every
  // answer is that folder, whatever the fixture's own modes.
  const oru::AgentPathTrust above = oru::CheckAgentPath(fixture);
  if (above.verdict != oru::AgentPathTrust::kTrusted) {
    GTEST_SKIP() << "the build folder lies below " << above.folder << ", which others can change";
  }
  struct Case {
    const char* parent;
    oru::AgentPathTrust::Verdict verdict;
  };
  for (const Case& c :
       {Case{"open", oru::AgentPathTrust::kChangeable}, Case{"closed", oru::AgentPathTrust::kTrusted}}) {
    SCOPED_TRACE(c.parent);
    const std::string agent = fixture + "\\" + c.parent + "\\agent";
    ASSERT_TRUE(CreateDirectoryW(Long(agent).c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
    const oru::AgentPathTrust trust = oru::CheckAgentPath(agent);
    RemoveDirectoryW(Long(agent).c_str());
    EXPECT_EQ(trust.verdict, c.verdict) << trust.folder << " err " << trust.error;
    if (c.verdict == oru::AgentPathTrust::kChangeable) {
      EXPECT_EQ(trust.folder, fixture + "\\" + c.parent);
    }
    EXPECT_EQ(trust.advisory, svtest::RunningUnderWine());
  }
}

// What Wine makes of the Unix modes: 0777 lets everyone add entries, so
// several users can change the folder and a user the restore acts as may
// create there; in 0755 only the agent may.
TEST_F(FileSystemWinTest, ActingAsAUserChecksTheFolderDaclBeforeCreating) {
  const std::string fixture = UnixFixture();
  if (fixture.empty()) GTEST_SKIP() << "needs the folders the CTest fixture makes with Unix modes 0777 and 0755";
  oru::FsUser user;
  user.agent = false;
  user.sid = "S-1-5-21-1-2-3-1001";
  struct Case {
    const char* folder;
    oru::FolderChangers::Kind changers;
    bool userMayCreate;
  };
  for (const Case& c :
       {Case{"open", oru::FolderChangers::Several, true}, Case{"closed", oru::FolderChangers::Nobody, false}}) {
    SCOPED_TRACE(c.folder);
    CFsHandle d;
    ASSERT_EQ(Fs().OpenDirectory(fixture + "\\" + c.folder, FsLinks::FollowTrusted, nullptr, d), 0);
    oru::FolderChangers who;
    ASSERT_EQ(Fs().ChangersOf(d, who), 0);
    EXPECT_EQ(c.changers, who.kind);
    const std::string name = std::string("made-") + std::to_string(GetCurrentProcessId());
    ASSERT_EQ(Fs().ActAs(user), 0);
    CFsHandle made, file;
    const int folderRc = Fs().MakeDirectoryAt(d, name, made);
    const int fileRc = Fs().CreateFileAt(d, name + ".f", file);
    // A folder made for the user carries the agent's private DACL and no
    // entry for the user, who may still create in it: a restore makes
    // missing folders one inside the other.
    CFsHandle inner, innerFile;
    const int innerRc = folderRc == 0 ? Fs().MakeDirectoryAt(made, "inner", inner) : -1;
    const int innerFileRc = innerRc == 0 ? Fs().CreateFileAt(inner, "f", innerFile) : -1;
    ASSERT_EQ(Fs().ActAs(oru::FsUser::Agent()), 0);
    if (c.userMayCreate) {
      EXPECT_EQ(0, innerRc);
      EXPECT_EQ(0, innerFileRc);
    }
    innerFile.reset();
    if (innerFileRc == 0) {
      EXPECT_EQ(Fs().RemoveAt(inner, "f"), 0);
    }
    if (innerRc == 0) {
      EXPECT_EQ(Fs().RemoveFolderAt(made, "inner", inner), 0);
    }
    inner.reset();
    EXPECT_EQ(c.userMayCreate ? 0 : ERROR_ACCESS_DENIED, folderRc);
    EXPECT_EQ(c.userMayCreate ? 0 : ERROR_ACCESS_DENIED, fileRc);
    // The agent's own rights again.
    CFsHandle mine;
    EXPECT_EQ(Fs().CreateFileAt(d, name + ".agent", mine), 0);
    mine.reset();
    file.reset();
    EXPECT_EQ(Fs().RemoveAt(d, name + ".agent"), 0);
    if (fileRc == 0) {
      EXPECT_EQ(Fs().RemoveAt(d, name + ".f"), 0);
    }
    if (folderRc == 0) {
      EXPECT_EQ(Fs().RemoveFolderAt(d, name, made), 0);
    }
  }
}

TEST(FileSystemWinSplitParent, DriveAndShareForms) {
  struct Case {
    const char* path;
    bool ok;
    const char* parent;
    const char* name;
  };
  const Case cases[] = {
      {"C:\\a", true, "C:\\", "a"},
      {"C:/a/b", true, "C:\\a", "b"},
      {"C:\\a\\b\\", true, "C:\\a", "b"},
      {"C:\\a\\..\\b", true, "C:\\", "b"},
      {"\\\\?\\C:\\x\\y", true, "C:\\x", "y"},
      {"\\\\server\\share\\x", true, "\\\\server\\share\\", "x"},
      {"//server/share/x/y", true, "\\\\server\\share\\x", "y"},
      {"\\\\?\\UNC\\server\\share\\x", true, "\\\\server\\share\\", "x"},
      {"C:\\", false, "", ""},
      {"\\\\server\\share", false, "", ""},
      {"\\\\server\\share\\", false, "", ""},
      {"relative\\x", false, "", ""},
      {"C:x", false, "", ""},
      {"\\rooted", false, "", ""},
  };
  for (const auto& c : cases) {
    std::string parent, name;
    EXPECT_EQ(oru::SplitParent(c.path, parent, name), c.ok) << c.path;
    if (!c.ok) continue;
    EXPECT_EQ(parent, c.parent) << c.path;
    EXPECT_EQ(name, c.name) << c.path;
  }
}

#if defined(SORVANE_FAULT_INJECTION)
// The seam consults the fault seam and the path fence as the other platform
// objects do (each kind of operation under its own kind of fault).
// The fault seam and the path fence reach the seam through the tests'
// wrapper, as every store test has them.
class FileSystemWinHooksTest : public FileSystemWinTest {
 protected:
  void TearDown() override {
    m_fence.reset();
    FileSystemWinTest::TearDown();
  }
  std::optional<svtest::PathFence> m_fence;
};

TEST_F(FileSystemWinHooksTest, EachOperationMeetsItsFault) {
  constexpr int kCode = 4242;
  svtest::WriteFileBytes(At("f"), "content");
  CFsHandle f;
  ASSERT_EQ(Fs().OpenFileAt(m_root, "f", IFileSystem::Access::Quarantine, f), 0);
  char buffer[4];
  std::uint32_t got = 0;
  FsInfo seen;
  ASSERT_EQ(Fs().InfoOf(f, seen), 0);
  struct Case {
    const char* what;
    svtest::FaultSeam::Op op;
    std::function<int()> run;
  };
  const Case cases[] = {
      {"open", svtest::FaultSeam::OpOpen,
       [&] {
         CFsHandle h;
         return Fs().OpenFileAt(m_root, "f", IFileSystem::Access::Read, h);
       }},
      {"create", svtest::FaultSeam::OpOpen,
       [&] {
         CFsHandle h;
         return Fs().CreateFileAt(m_root, "new", h);
       }},
      {"mkdir", svtest::FaultSeam::OpMkdir,
       [&] {
         CountingHook hook;
         CFsHandle h;
         return Fs().OpenDirectory(In("made"), FsLinks::Follow, &hook, h);
       }},
      {"read", svtest::FaultSeam::OpRead, [&] { return Fs().ReadAt(f, 0, buffer, sizeof buffer, got); }},
      {"write", svtest::FaultSeam::OpWrite,
       [&] {
         CFsHandle h;
         EXPECT_EQ(Fs().CreateFileAt(m_root, "w", h), 0);
         return Fs().Write(h, "x", 1);
       }},
      {"flush", svtest::FaultSeam::OpFlush, [&] { return Fs().Sync(f); }},
      {"rename", svtest::FaultSeam::OpRename, [&] { return Fs().RenameAt(m_root, "f", m_root, "g"); }},
      {"remove", svtest::FaultSeam::OpRemove, [&] { return Fs().RemoveAt(m_root, "f"); }},
      {"remove opened", svtest::FaultSeam::OpRemove, [&] { return Fs().RemoveOpenedFile(m_root, "f", f, seen); }},
      {"permission", svtest::FaultSeam::OpPermission, [&] { return Fs().SetPermissionWord(f, 0x4444); }},
      {"attributes", svtest::FaultSeam::OpPermission,
       [&] {
         bool cleared = false;
         return Fs().ClearBlockingAttributes(f, cleared);
       }},
      {"private", svtest::FaultSeam::OpPermission, [&] { return Fs().MakePrivate(m_root); }},
  };
  for (const auto& c : cases) {
    svtest::FaultSeam fault(1, kCode, c.op);
    EXPECT_EQ(c.run(), kCode) << c.what;
    EXPECT_TRUE(fault.Fired()) << c.what;
    fault.Disarm();
  }
  f.reset();  // it denies delete sharing to readers
  EXPECT_EQ(svtest::ReadFileBytes(At("f")), "content");
  EXPECT_EQ(Attributes(In("f")) & FILE_ATTRIBUTE_READONLY, 0u);
  // A refused mkdir is played right after the folder was made: the walk
  // fails there, as it would had the system refused.

  // Outside the fence nothing is opened.
  CountingHook hook;
  CFsHandle inside;
  ASSERT_EQ(Fs().OpenDirectory(In("inside"), FsLinks::Follow, &hook, inside), 0);
  m_fence.emplace(In("inside"));
  CFsHandle h;
  EXPECT_EQ(Fs().OpenFileAt(m_root, "f", IFileSystem::Access::Read, h), ERROR_ACCESS_DENIED);
  EXPECT_EQ(Fs().OpenDirectory(m_base, FsLinks::Follow, nullptr, h), ERROR_ACCESS_DENIED);
  EXPECT_EQ(Fs().CreateFileAt(inside, "ok", h), 0);
}
#endif

}  // namespace
