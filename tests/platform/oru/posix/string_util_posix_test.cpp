/*
 * Checks that s2ws turns each valid UTF-8 sequence into one wide character and each byte it cannot
 * decode into a character of the same value.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/oru/string_util.h"

using oru::CStringUtil;

TEST(StringUtil, WideFormDecodesUtf8AndKeepsStrayBytes) {
  struct Case {
    std::string text;
    std::wstring expected;
  };
  // U+1F600 fits one element because wchar_t has 32 bits on Linux. After a bad lead byte decoding
  // resumes at the very next byte, so "\xC3(" keeps its parenthesis. The literal "a\xFF" "b" is
  // split because the b would otherwise be read as part of the hex escape.
  const std::vector<Case> cases = {
      {"abc", L"abc"},
      {"", L""},
      {"caf\xC3\xA9", L"caf\u00E9"},
      {"\xE2\x82\xAC", L"\u20AC"},
      {"\xF0\x9F\x98\x80", std::wstring(1, static_cast<wchar_t>(0x1F600))},
      {"a\xFF"
       "b",
       std::wstring{L'a', static_cast<wchar_t>(0xFF), L'b'}},
      {"\xC3", std::wstring(1, static_cast<wchar_t>(0xC3))},                               // cut short
      {"\xC0\xAF", std::wstring{static_cast<wchar_t>(0xC0), static_cast<wchar_t>(0xAF)}},  // overlong
      {"\xED\xA0\x80",                                                                     // a surrogate
       std::wstring{static_cast<wchar_t>(0xED), static_cast<wchar_t>(0xA0), static_cast<wchar_t>(0x80)}},
      {"\xC3(", std::wstring{static_cast<wchar_t>(0xC3), L'('}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(CStringUtil::s2ws(c.text), c.expected);
  }
}
