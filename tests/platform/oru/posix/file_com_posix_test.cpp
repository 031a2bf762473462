#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "../oru_test_util.h"
#include "platform/oru/dir_com.h"
#include "platform/oru/env.h"
#include "platform/oru/file_com.h"
#include "platform/oru/file_info.h"
#include "platform/oru/file_util.h"
#include "support/temp_agent.h"

namespace fs = std::filesystem;

class ModeBitsTest : public orutest::ScratchDir {
 protected:
  // www, another user's folder, holds their link "up" to the folder decoy,
  // which holds the file f and the folder sub.
  void PlantAnotherUsersLinkToADecoy() {
    const uid_t other = 65534;
    fs::create_directories(At("decoy/sub"));
    svtest::WriteFileBytes(At("decoy/f"), "system file");
    fs::permissions(At("decoy/f"), fs::perms(0644));
    fs::create_directory(At("www"));
    ASSERT_EQ(0, ::chown(At("www").c_str(), other, other));
    fs::create_symlink(At("decoy"), At("www/up"));
    ASSERT_EQ(0, ::lchown(At("www/up").c_str(), other, other));
  }
};

TEST_F(ModeBitsTest, PermissionWordsMapOntoTheMode) {
  svtest::WriteFileBytes(At("m"), "x");
  oru::CFileCom f(At("m"));
  struct Case {
    std::uint32_t word;
    fs::perms mode;
    std::uint32_t readBack;
  };
  const Case cases[] = {
      {0x6644, fs::perms(0644), 0x6644}, {0x7750, fs::perms(0750), 0x7750},
      {0x4000, fs::perms(0400), 0x4400}, {0x0700, fs::perms(0), 0x0000},  // the user group alone is not the owner's
      {0x6606, fs::perms(0606), 0x6606},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    ASSERT_TRUE(f.SetPermissions(c.word));
    EXPECT_EQ(fs::status(At("m")).permissions(), c.mode);
    EXPECT_EQ(f.GetPermissions(), c.readBack);
  }
  ASSERT_TRUE(f.SetPermissions(0x6644));
}

// A link planted at the name of a file to be written or given a permission
// word leads nowhere: the call fails and the file it points to stays as it
// was. A read may go through it.
// A file made by name is 0644 whatever the umask; an existing one keeps
// its mode.
TEST_F(ModeBitsTest, AFileMadeByNameHasItsOwnModeWhateverTheUmask) {
  svtest::WriteFileBytes(At("old"), "x");
  fs::permissions(At("old"), fs::perms(0640));
  const mode_t saved = ::umask(0);
  for (const mode_t mask : {0, 077, 0777}) {
    SCOPED_TRACE(mask);
    ::umask(mask);
    const std::string made = At("made" + std::to_string(mask));
    for (const std::string& path : {made, At("old")}) {
      oru::CFileCom f(path);
      ASSERT_TRUE(f.open(oru::FileComReadWrite)) << path;
    }
    EXPECT_EQ(fs::status(made).permissions(), fs::perms(0644));
    EXPECT_EQ(fs::status(At("old")).permissions(), fs::perms(0640));
  }
  ::umask(saved);
}

TEST_F(ModeBitsTest, WritingNeverGoesThroughALinkAtTheName) {
  svtest::WriteFileBytes(At("decoy"), "system file");
  fs::create_symlink(At("decoy"), At("planted"));
  for (const oru::FileComOpenFlag mode : {oru::FileComReadWrite, oru::FileComWriteOnly}) {
    SCOPED_TRACE(static_cast<int>(mode));
    oru::CFileCom file(At("planted"));
    EXPECT_FALSE(file.open(mode));
    EXPECT_EQ(ELOOP, file.getError());
  }
  // Nor is a permission word set on what the link points to.
  fs::permissions(At("decoy"), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_FALSE(oru::CFileCom(At("planted")).SetPermissions(0x6666));
  EXPECT_EQ(fs::perms::owner_read | fs::perms::owner_write, fs::status(At("decoy")).permissions());
  EXPECT_EQ("system file", svtest::ReadFileBytes(At("decoy")));
  oru::CFileCom reader(At("planted"));
  EXPECT_TRUE(reader.open(oru::FileComReadOnly)) << reader.getError();
}

// A folder of the path that belongs to another user holds a link of theirs
// to a decoy (a system folder): no call by name that changes something, or
// opens an entry to change it, goes through it; the decoy keeps its file,
// mode and entries. A link whose owner is trusted is still followed.
TEST_F(ModeBitsTest, NoChangeByNameGoesThroughAnotherUsersLinkOnTheWay) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand a folder to another user";
  ASSERT_NO_FATAL_FAILURE(PlantAnotherUsersLinkToADecoy());
  const std::string via = At("www/up/");

  oru::IFileSystem& env = oru::FileSystem();
  const struct {
    const char* what;
    std::function<bool()> call;
  } cases[] = {
      {"open to write", [&] { return oru::CFileCom(via + "f").open(oru::FileComReadWrite); }},
      {"create", [&] { return oru::CFileCom(via + "new").open(oru::FileComWriteOnly); }},
      {"permission word", [&] { return oru::CFileCom(via + "f").SetPermissions(0x6666); }},
      {"remove", [&] { return oru::CFileCom(via + "f").remove(); }},
      {"remove by CFileUtil", [&] { return oru::CFileUtil::RemoveFile(via + "f"); }},
      {"rename",
       [&] {
         int err = 0;
         return oru::CFileUtil::RenameOver(via + "f", via + "g", err);
       }},
      {"rename onto",
       [&] {
         svtest::WriteFileBytes(At("mine"), "x");
         int err = 0;
         return oru::CFileUtil::RenameOver(At("mine"), via + "f", err);
       }},
      {"make a folder", [&] { return oru::CDirCom(At("www")).mkdir("up/new", true); }},
      {"entry for permissions",
       [&] {
         oru::CFsHandle entry;
         return env.OpenEntry(via + "f", entry) == 0;
       }},
      {"attributes", [&] { return env.SetAttributesOfPath(via + "f", 0) == 0; }},
      {"flush of the folder", [&] { return env.SyncParentOf(via + "f") == 0; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(c.call());
    EXPECT_EQ("system file", svtest::ReadFileBytes(At("decoy/f")));
    EXPECT_EQ(fs::perms(0644), fs::status(At("decoy/f")).permissions());
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(At("decoy"))) names.insert(e.path().filename().string());
    EXPECT_EQ((std::set<std::string>{"f", "sub"}), names);
  }

  // The same link, once root's own, leads where it points.
  ASSERT_EQ(0, ::lchown(At("www/up").c_str(), 0, 0));
  EXPECT_TRUE(oru::CFileUtil::RemoveFile(via + "f"));
  EXPECT_FALSE(fs::exists(At("decoy/f")));
}

// A look by name goes the same way: through the other user's link it tells
// neither what is behind it nor that nothing is there (a caller may answer
// "ok" on that). Through a link of root's it describes what is there.
TEST_F(ModeBitsTest, ALookByNameThroughAnotherUsersLinkOnTheWayTellsNothing) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand a folder to another user";
  ASSERT_NO_FATAL_FAILURE(PlantAnotherUsersLinkToADecoy());
  oru::IFileSystem& env = oru::FileSystem();
  for (const char* name : {"f", "absent", "sub"}) {
    for (const bool follow : {false, true}) {
      SCOPED_TRACE(testing::Message() << name << (follow ? ", following a final link" : ""));
      oru::FsInfo info;
      const int code = env.InfoOfPath(At("www/up/") + name, follow, info);
      EXPECT_NE(0, code);
      EXPECT_FALSE(env.IsMissing(code)) << code;
      EXPECT_EQ(oru::FsInfo::None, info.kind);
    }
  }
  EXPECT_FALSE(oru::CFileInfo::exists(At("www/up/f")));

  ASSERT_EQ(0, ::lchown(At("www/up").c_str(), 0, 0));
  oru::FsInfo info;
  ASSERT_EQ(0, env.InfoOfPath(At("www/up/f"), false, info));
  EXPECT_EQ(oru::FsInfo::File, info.kind);
  EXPECT_EQ(11, info.size);
  EXPECT_EQ(0, env.InfoOfPath(At("www/up/sub"), true, info));
  EXPECT_EQ(oru::FsInfo::Directory, info.kind);
  EXPECT_TRUE(env.IsMissing(env.InfoOfPath(At("www/up/absent"), false, info)));
  EXPECT_TRUE(oru::CFileInfo::exists(At("www/up/f")));
  // The root, and folders named by "." and "..", are looked at whole.
  for (const std::string& folder : {std::string("/"), At("www/."), At("www/up/..")}) {
    SCOPED_TRACE(folder);
    ASSERT_EQ(0, env.InfoOfPath(folder, false, info));
    EXPECT_EQ(oru::FsInfo::Directory, info.kind);
  }
}
