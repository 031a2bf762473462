/*
 * Sets CFileCom's permission word on a scratch file and compares it with the read-only attribute
 * Windows reports, then uses that attribute to block and allow removal.
 */
#include <gtest/gtest.h>

#include <string>

#include "../oru_test_util.h"
#include "platform/oru/file_com.h"
#include "platform/windows_api.h"
#include "support/temp_agent.h"

using ReadOnlyAttributeTest = orutest::ScratchDir;

TEST_F(ReadOnlyAttributeTest, WriteBitsStandForTheReadOnlyAttribute) {
  svtest::WriteFileBytes(At("ro"), "x");
  oru::CFileCom f(At("ro"));
  EXPECT_EQ(f.GetPermissions(), 0x6666u);
  ASSERT_TRUE(f.SetPermissions(0x4444));
  EXPECT_NE(GetFileAttributesA(At("ro").c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
  EXPECT_EQ(f.GetPermissions(), 0x4444u);
  EXPECT_FALSE(oru::CFileCom(At("ro")).remove());
  // Read straight after the failed remove, since a later Win32 call may overwrite the thread's
  // last error.
  EXPECT_EQ(GetLastError(), DWORD{ERROR_ACCESS_DENIED});
  ASSERT_TRUE(f.SetPermissions(0x6666));
  EXPECT_EQ(GetFileAttributesA(At("ro").c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
  // The attribute is everyone's: the owner's write bit decides it.
  ASSERT_TRUE(f.SetPermissions(0x4446));
  EXPECT_EQ(f.GetPermissions(), 0x4444u);
  ASSERT_TRUE(f.SetPermissions(0x6444));
  EXPECT_EQ(f.GetPermissions(), 0x6666u);
  // Succeeds because 0x6444 has cleared the attribute.
  EXPECT_TRUE(f.remove());
}
