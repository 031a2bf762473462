/*
 * Formats, parses, compares and rewrites narrow strings without consulting the locale for letter
 * case, blanks or digits. The number parser and the case functions share small ASCII helpers, so
 * bytes outside ASCII pass through case changes untouched. Formatting goes through VFormat, which
 * measures the text first and takes heap memory only for long results.
 */
#include "platform/oru/string_util.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <limits>
#include <vector>

#include "platform/oru/vformat.h"

namespace oru {

namespace detail {

// A va_list can be walked only once, so each pass formats from its own copy and leaves args to the
// caller. When formatting fails, the raw format text is returned.
std::string VFormat(const char* format, va_list args) {
  if (format == nullptr) return std::string();
  char small[512];
  va_list copy;
  va_copy(copy, args);
  const int n = std::vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  if (n < 0) return std::string(format);
  // vsnprintf's count leaves out the terminator: 511 characters still fit in small, 512 need the
  // second pass with 513 bytes.
  if (static_cast<std::size_t>(n) < sizeof small) return std::string(small, static_cast<std::size_t>(n));
  std::vector<char> big(static_cast<std::size_t>(n) + 1);
  va_copy(copy, args);
  const int m = std::vsnprintf(big.data(), big.size(), format, copy);
  va_end(copy);
  if (m < 0) return std::string(format);
  return std::string(big.data(), std::min(static_cast<std::size_t>(m), big.size() - 1));
}

}  // namespace detail

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 99;
}

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

std::string& CStringUtil::strprintf(std::string& out, const char* format, ...) {
  va_list args;
  va_start(args, format);
  // The result is complete before out is assigned, so an argument may point into out's old text.
  out = detail::VFormat(format, args);
  va_end(args);
  return out;
}

// Leading blanks and a sign are accepted, and parsing stops at the first character that is no
// digit of the base: "12ab" in base 10 gives 12 with ok true. Without digits the result is 0 and
// ok false; an out-of-range number is clamped with ok still true.
std::int64_t CStringUtil::StringToInt(const std::string& text, bool* ok, int base) {
  if (ok != nullptr) *ok = false;
  if (base < 2 || base > 36) return 0;
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n && IsBlank(text[i])) ++i;
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // "0x" before hexadecimal digits, as strtoll takes it.
  if (base == 16 && i + 2 < n && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
      DigitValue(text[i + 2]) < 16) {
    i += 2;
  }
  // The magnitude is gathered unsigned, limited to what the sign allows.
  const std::uint64_t limit = negative ? static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1u
                                       : static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  std::uint64_t value = 0;
  bool digits = false;
  bool saturated = false;
  for (; i < n; ++i) {
    const int d = DigitValue(text[i]);
    if (d >= base) break;
    digits = true;
    if (saturated) continue;
    const std::uint64_t ubase = static_cast<std::uint64_t>(base);
    const std::uint64_t ud = static_cast<std::uint64_t>(d);
    // Tests value * base + d against limit without overflowing. In base 10 the positive limit ends
    // in 807: after 922337203685477580 a digit 7 fits, but 8 saturates.
    if (value > (limit - ud) / ubase) {
      value = limit;
      saturated = true;
    } else {
      value = value * ubase + ud;
    }
  }
  if (!digits) return 0;
  if (ok != nullptr) *ok = true;
  if (!negative) return static_cast<std::int64_t>(value);
  // This magnitude has no positive int64 counterpart, so negating after the cast would not work.
  if (value == static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1u) {
    return std::numeric_limits<std::int64_t>::min();
  }
  return -static_cast<std::int64_t>(value);
}

void CStringUtil::stringToLower(std::string& text) {
  for (char& c : text) c = AsciiLower(c);
}

void CStringUtil::stringToUpper(std::string& text) {
  for (char& c : text) c = AsciiUpper(c);
}

bool CStringUtil::stringEqual(const std::string& a, const std::string& b, bool caseSensitive) {
  if (a.size() != b.size()) return false;
  if (caseSensitive) return a == b;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

// Replacements are not searched again, so to may contain from without looping. Matches do not
// overlap: replacing "aa" by "b" in "aaa" gives "ba" and a count of 1.
std::size_t CStringUtil::stringReplace(std::string& text, const std::string& from, const std::string& to) {
  if (from.empty()) return 0;
  std::size_t count = 0;
  std::string out;
  std::size_t pos = 0;
  for (;;) {
    const std::size_t hit = text.find(from, pos);
    if (hit == std::string::npos) break;
    out.append(text, pos, hit - pos);
    out += to;
    pos = hit + from.size();
    ++count;
  }
  if (count == 0) return 0;
  out.append(text, pos, std::string::npos);
  text.swap(out);
  return count;
}

}  // namespace oru
