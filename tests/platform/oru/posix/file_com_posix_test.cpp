#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/oru/file_com.h"
#include "support/temp_agent.h"
#include "../oru_test_util.h"

namespace fs = std::filesystem;

using ModeBitsTest = orutest::ScratchDir;

TEST_F(ModeBitsTest, PermissionWordsMapOntoTheMode) {
  svtest::WriteFileBytes(At("m"), "x");
  oru::CFileCom f(At("m"));
  struct Case {
    std::uint32_t word;
    fs::perms mode;
    std::uint32_t readBack;
  };
  const Case cases[] = {
      {0x6644, fs::perms(0644), 0x6644},
      {0x7750, fs::perms(0750), 0x7750},
      {0x4000, fs::perms(0400), 0x4400},
      {0x0700, fs::perms(0), 0x0000},  // the user group alone is not the owner's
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
