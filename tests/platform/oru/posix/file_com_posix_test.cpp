#include <gtest/gtest.h>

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
