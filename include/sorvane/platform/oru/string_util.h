#pragma once

#include <cstdint>
#include <string>

#include "platform/export.h"

namespace oru {

class ORU_API CStringUtil {
 public:
  // Replaces `out` with the formatted text and returns it.
  static std::string& strprintf(std::string& out, const char* format, ...) SV_PRINTF_LIKE(2, 3);
  // Leading blanks, an optional sign, then digits of `base`; stops at the
  // first other character. 0 without any digit (then *ok is false);
  // saturates at the 64-bit limits instead of overflowing.
  static std::int64_t StringToInt(const std::string& text, bool* ok, int base);
  // ASCII letters only, in place.
  static void stringToLower(std::string& text);
  static void stringToUpper(std::string& text);
  // With caseSensitive false, ASCII letters compare without case.
  static bool stringEqual(const std::string& a, const std::string& b, bool caseSensitive);
  // Replaces every occurrence of `from` in place; returns how many.
  static std::size_t stringReplace(std::string& text, const std::string& from, const std::string& to);
  // The wide form: from the system code page on Windows (UTF-16), from
  // UTF-8 on Linux (a byte that is not UTF-8 stands for itself).
  static std::wstring s2ws(const std::string& text);
};

}  // namespace oru
