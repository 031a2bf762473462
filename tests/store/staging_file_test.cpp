// The file a restore decodes into: its name, its removal unless placed, and
// the removal of the leftovers of killed restores of the same name.
#include <filesystem>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "platform/oru/file_system.h"
#include "store/staging_file.h"
#include "support/temp_agent.h"

namespace svtest {
namespace {

using sv_store::StagingFile;

// Gives the tests a scratch folder and an open handle on it, as StagingFile works on a folder
// handle and not on a path. Members are destroyed in reverse order, so the handle goes before the
// folder's owner.
class StagingFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(0, oru::FileSystem().OpenDirectory(m_agent.Root(), oru::FsLinks::Follow, nullptr, m_dir));
  }
  // Lists the folder afresh by path, independently of the class under test. Tests ask for single
  // names, so other entries in the folder do not disturb them.
  std::set<std::string> Names() const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(m_agent.Root())) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }

  TempAgent m_agent;
  oru::CFsHandle m_dir;
};

TEST_F(StagingFileTest, TheMarkIsFixedForANameAndTellsNamesApart) {
  const std::string mark = StagingFile::MarkOf("shell.php");
  // By value: the DLL exports no storage for the class's constants.
  EXPECT_EQ(std::size_t{StagingFile::kMarkLength}, mark.size());
  EXPECT_EQ('~', mark[0]);
  EXPECT_EQ(mark, StagingFile::MarkOf("shell.php"));
  EXPECT_NE(mark, StagingFile::MarkOf("shell.phq"));
  // Case counts in the mark, even where the file system ignores it.
  EXPECT_NE(mark, StagingFile::MarkOf("Shell.php"));
}

TEST_F(StagingFileTest, AnUnplacedFileGoesWithItsObjectAndAPlacedOneStays) {
  // Declared outside the blocks, because the names are checked after the staging objects are
  // destroyed.
  std::string unplaced, placed;
  {
    StagingFile staging(m_dir);
    ASSERT_EQ(0, staging.Create("a.php"));
    unplaced = staging.Name();
    EXPECT_EQ(std::size_t{StagingFile::kNameLength}, unplaced.size());
    EXPECT_EQ(StagingFile::MarkOf("a.php"), unplaced.substr(0, StagingFile::kMarkLength));
    EXPECT_TRUE(Names().count(unplaced));
  }
  EXPECT_FALSE(Names().count(unplaced));
  {
    StagingFile staging(m_dir);
    ASSERT_EQ(0, staging.Create("a.php"));
    placed = staging.Name();
    // Nothing is renamed here: the call just makes the destructor leave the file, which is then
    // found under its staging name.
    staging.Placed();
  }
  EXPECT_TRUE(Names().count(placed));
  // Two files for one name never share a name.
  EXPECT_NE(unplaced, placed);
}

TEST_F(StagingFileTest, OnlyTheAgentsOwnLeftoversOfThatNameGo) {
  const std::string mark = StagingFile::MarkOf("a.php");
  // A leftover is the mark plus nine digits. The others each miss in one respect: another file's
  // mark, a tenth digit, or a folder under a fitting name.
  const std::string leftover = mark + "123456789";
  const std::string otherName = StagingFile::MarkOf("b.php") + "123456789";
  const std::string tooLong = mark + "1234567890";
  const std::string folder = mark + "987654321";
  for (const std::string& name : {leftover, otherName, tooLong}) WriteFileBytes(m_agent.Path(name), "x");
  std::filesystem::create_directory(m_agent.Path(folder));

  StagingFile::RemoveLeftovers(m_dir, "a.php");
  const std::set<std::string> left = Names();
  EXPECT_FALSE(left.count(leftover));
  EXPECT_TRUE(left.count(otherName));
  EXPECT_TRUE(left.count(tooLong));
  EXPECT_TRUE(left.count(folder));
}

}  // namespace
}  // namespace svtest
