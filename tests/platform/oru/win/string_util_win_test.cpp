/*
 * Checks that s2ws decodes bytes by the system code page: under 1252 the byte 0x80 must become
 * U+20AC.
 */
#include <gtest/gtest.h>

#include "platform/oru/string_util.h"
#include "platform/windows_api.h"

using oru::CStringUtil;

TEST(StringUtil, WideFormFollowsTheSystemCodePage) {
  EXPECT_EQ(CStringUtil::s2ws("abc"), L"abc");
  EXPECT_EQ(CStringUtil::s2ws(""), L"");
  if (GetACP() != 1252) GTEST_SKIP() << "code page " << GetACP();
  EXPECT_EQ(CStringUtil::s2ws("caf\xE9"), L"caf\u00E9");
  EXPECT_EQ(CStringUtil::s2ws("\x80"), L"\u20AC");
}
