/*
 * Fixes the edge rules of CStringUtil that callers can rely on, mostly with tables of inputs and
 * expected results. Number parsing reads as far as it can and clamps what does not fit, case
 * handling leaves non-ASCII bytes alone, replacing goes through the text once, and formatted
 * output takes the place of the old content at whatever length. The tests share no state, so a
 * rule can be changed together with its own table.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "platform/oru/string_util.h"

using oru::CStringUtil;

namespace {
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
}  // namespace

TEST(StringUtil, StringToInt) {
  struct Case {
    const char* text;
    int base;
    std::int64_t value;
    bool ok;
  };
  // ok tells whether a digit was read, not whether the value fitted: 9223372036854775808 is
  // clamped to kMax and still ok. Text after the digits is ignored, bases outside 2 to 36 fail,
  // and "0x" is a prefix only in base 16; in base 10 the x ends the number after the 0.
  const Case cases[] = {
      {"42", 10, 42, true},
      {"  \t\n-17", 10, -17, true},
      {"+8", 10, 8, true},
      {"12abc", 10, 12, true},
      {"3 4", 10, 3, true},
      {"abc", 10, 0, false},
      {"", 10, 0, false},
      {"-", 10, 0, false},
      {"   ", 10, 0, false},
      {"- 5", 10, 0, false},
      {"9223372036854775807", 10, kMax, true},
      {"9223372036854775808", 10, kMax, true},
      {"123456789012345678901234567890", 10, kMax, true},
      {"-9223372036854775808", 10, kMin, true},
      {"-9223372036854775809", 10, kMin, true},
      {"-99999999999999999999999999", 10, kMin, true},
      {"ff", 16, 255, true},
      {"DeadBeef", 16, 0xDEADBEEF, true},
      {"0x1F", 16, 31, true},
      {"-0x10", 16, -16, true},
      {"0x", 16, 0, true},  // the 0 is a digit; "x" ends it
      {"7fffffffffffffff", 16, kMax, true},
      {"8000000000000000", 16, kMax, true},
      {"-8000000000000000", 16, kMin, true},
      {"g", 16, 0, false},
      {"1012", 2, 5, true},
      {"2", 2, 0, false},
      {"zZ", 36, 35 * 36 + 35, true},
      {"0x1F", 10, 0, true},
      {"5", 1, 0, false},
      {"5", 37, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " base " + std::to_string(c.base));
    // Starts as the opposite of what is expected, so a call that never sets it fails the check.
    bool ok = !c.ok;
    EXPECT_EQ(CStringUtil::StringToInt(c.text, &ok, c.base), c.value);
    EXPECT_EQ(ok, c.ok);
    // The flag is optional; a null pointer must not change the value.
    EXPECT_EQ(CStringUtil::StringToInt(c.text, nullptr, c.base), c.value);
  }
}

TEST(StringUtil, CaseFunctionsTouchAsciiLettersOnly) {
  EXPECT_TRUE(CStringUtil::stringEqual("D41D8CD98F00", "d41d8cd98f00", false));
  EXPECT_FALSE(CStringUtil::stringEqual("D41D8CD98F00", "d41d8cd98f00", true));
  EXPECT_TRUE(CStringUtil::stringEqual("same", "same", true));
  EXPECT_FALSE(CStringUtil::stringEqual("abc", "abcd", false));
  EXPECT_FALSE(CStringUtil::stringEqual("a[", "A{", false));  // '[' and '{' are 0x20 apart
  // These two bytes are also 0x20 apart, as the two cases of an ASCII letter are, but they are not
  // ASCII and stay different.
  EXPECT_FALSE(CStringUtil::stringEqual("\xC4", "\xE4", false));
  EXPECT_TRUE(CStringUtil::stringEqual("", "", false));

  std::string text = "MiXeD-09_\xC4z";
  CStringUtil::stringToLower(text);
  EXPECT_EQ(text, "mixed-09_\xC4z");
  CStringUtil::stringToUpper(text);
  EXPECT_EQ(text, "MIXED-09_\xC4Z");
}

TEST(StringUtil, StringReplace) {
  struct Case {
    std::string text, from, to, expected;
    std::size_t count;
  };
  // Matches are taken from left to right without overlap: "aaa" uses its first two letters and
  // keeps the third, giving "ba". An empty search text matches nothing and returns 0.
  const std::vector<Case> cases = {
      {"C:/a/b", "/", "\\", "C:\\a\\b", 2}, {"aaaa", "aa", "b", "bb", 2},
      {"aaa", "aa", "b", "ba", 1},          {"x", "x", "xx", "xx", 1},  // the replacement is not searched again
      {"abc", "", "z", "abc", 0},           {"abc", "d", "z", "abc", 0},
      {"abcabc", "abc", "", "", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + " / " + c.from);
    // Works on a copy because stringReplace edits its argument in place.
    std::string text = c.text;
    EXPECT_EQ(CStringUtil::stringReplace(text, c.from, c.to), c.count);
    EXPECT_EQ(text, c.expected);
  }
}

TEST(StringUtil, StrprintfReplacesAndHasNoLengthLimit) {
  std::string out = "old content";
  // The returned reference is out itself, so calls can be chained.
  EXPECT_EQ(&CStringUtil::strprintf(out, "%d-%s-%05.1f", 7, "x", 2.5), &out);
  EXPECT_EQ(out, "7-x-002.5");
  const std::string big(20000, 'q');
  CStringUtil::strprintf(out, "<%s>", big.c_str());
  EXPECT_EQ(out, "<" + big + ">");
  // An empty result must also clear the 20002 characters left from the call before.
  CStringUtil::strprintf(out, "%s", "");
  EXPECT_EQ(out, "");
}
