#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "../oru_test_util.h"
#include "platform/oru/dir_com.h"
#include "platform/oru/file_system.h"
#include "support/temp_agent.h"

using PrivateDirTest = orutest::ScratchDir;

// A folder made is 0700 (private) or 0755, never what the umask leaves.
TEST_F(PrivateDirTest, MkdirGivesItsOwnModeWhateverTheUmask) {
  oru::CDirCom dir(m_dir);
  const mode_t saved = ::umask(0);
  struct Case {
    mode_t mask;
    const char* name;
  };
  for (const Case& c : {Case{0, "open0"}, Case{077, "open077"}, Case{0777, "open0777"}}) {
    SCOPED_TRACE(c.name);
    ::umask(c.mask);
    ASSERT_TRUE(dir.mkdir(std::string("private-") + c.name, true));
    ASSERT_TRUE(dir.mkdir(std::string("shared-") + c.name, false));
    struct stat st;
    ASSERT_EQ(::stat(At(std::string("private-") + c.name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    ASSERT_EQ(::stat(At(std::string("shared-") + c.name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
  }
  ::umask(saved);
}

// In a folder whose set-group-ID bit new folders inherit (a site shared by a
// group), the folders the seam makes are still 0700, and a removal that
// makes its own holding folder there still takes the file.
TEST_F(PrivateDirTest, FoldersMadeInASetGroupIdFolderAreTheirOwnAndRemovalsWork) {
  ASSERT_EQ(::chmod(m_dir.c_str(), 02775), 0);
  oru::IFileSystem& fs = oru::FileSystem();
  oru::CFsHandle root, made;
  ASSERT_EQ(fs.OpenDirectory(m_dir, oru::FsLinks::Follow, nullptr, root), 0);
  ASSERT_EQ(fs.MakeDirectoryAt(root, "made", made), 0);
  struct stat st;
  ASSERT_EQ(::stat(At("made").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);

  svtest::WriteFileBytes(At("shell.php"), "<?php evil(); ?>");
  oru::CFsHandle file;
  ASSERT_EQ(fs.OpenFileAt(root, "shell.php", oru::IFileSystem::Access::Quarantine, file), 0);
  oru::FsInfo seen;
  ASSERT_EQ(fs.InfoOf(file, seen), 0);
  oru::FsRemoval removal;
  EXPECT_EQ(fs.RemoveOpenedFile(root, "shell.php", file, seen, &removal), 0);
  EXPECT_FALSE(svtest::PathExists(At("shell.php")));
}
