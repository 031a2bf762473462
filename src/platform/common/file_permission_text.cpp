/*
 * Converts between the posix: permission text and its struct, with plain string work alone.
 * Parsing checks the prefix, then walks the fields split at ';', sending numbers to two strict
 * digit parsers and keeping ACL text as it stands. Values gather in a local struct that is copied
 * out only once the required fields have been seen, so a refused text leaves the caller's struct
 * untouched. Fields may arrive in any order, while formatting writes them in a fixed one.
 */
#include "platform/common/file_permission_text.h"

#include <cstddef>
#include <cstdio>

namespace sv_common {

namespace {

const char kPrefix[] = "posix:";
// Leaves out the terminating NUL that sizeof counts, giving 6: the length to compare and the
// offset of the first field.
const std::size_t kPrefixLength = sizeof(kPrefix) - 1;

bool ParseOctalMode(const std::string& text, std::uint32_t& out) {
  // Four octal digits reach 07777 at most, so this length check alone bounds the value. "644"
  // builds up as 6, 52, 420.
  if (text.empty() || text.size() > 4) return false;
  std::uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '7') return false;
    value = value * 8 + static_cast<std::uint32_t>(c - '0');
  }
  out = value;
  return true;
}

// Decimal digits only: no sign, no blanks, nothing after. 4294967295 is
// refused because chown reads it as "leave as it is".
bool ParseId(const std::string& text, std::uint32_t& out) {
  // Ten digits stay below 10^10, so the 64-bit sum cannot wrap before the range check.
  if (text.empty() || text.size() > 10) return false;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (value >= 0xffffffffull) return false;
  out = static_cast<std::uint32_t>(value);
  return true;
}

}  // namespace

bool LooksLikePosixPermissionText(const std::string& text) { return text.compare(0, kPrefixLength, kPrefix) == 0; }

bool ParsePosixPermissionText(const std::string& text, PosixPermissionText& out) {
  if (!LooksLikePosixPermissionText(text)) return false;

  PosixPermissionText parsed;
  bool haveMode = false, haveUid = false, haveGid = false;
  std::size_t pos = kPrefixLength;
  while (true) {
    const std::size_t end = text.find(';', pos);
    const std::string field = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    const std::size_t eq = field.find('=');
    // A trailing ';' leaves an empty last field, which has no '=' and fails the whole text.
    if (eq == std::string::npos) return false;
    const std::string key = field.substr(0, eq);
    const std::string value = field.substr(eq + 1);

    if (key == "mode") {
      if (haveMode || !ParseOctalMode(value, parsed.mode)) return false;
      haveMode = true;
    } else if (key == "uid") {
      if (haveUid || !ParseId(value, parsed.uid)) return false;
      haveUid = true;
    } else if (key == "gid") {
      if (haveGid || !ParseId(value, parsed.gid)) return false;
      haveGid = true;
    } else if (key == "acl") {
      if (parsed.hasAcl || value.empty()) return false;
      parsed.hasAcl = true;
      parsed.acl = value;
    } else if (key == "dacl") {
      if (parsed.hasDefaultAcl || value.empty()) return false;
      parsed.hasDefaultAcl = true;
      parsed.defaultAcl = value;
    } else {
      return false;
    }

    if (end == std::string::npos) break;
    pos = end + 1;
  }
  if (!haveMode || !haveUid || !haveGid) return false;
  out = parsed;
  return true;
}

std::string FormatPosixPermissionText(const PosixPermissionText& in) {
  char head[96];
  // Bits above the twelve are dropped, and 420 prints as 0644. The longest head is 45 characters,
  // well within the buffer.
  std::snprintf(head, sizeof(head), "%smode=%04o;uid=%u;gid=%u", kPrefix, static_cast<unsigned>(in.mode & 07777u),
                static_cast<unsigned>(in.uid), static_cast<unsigned>(in.gid));
  std::string text = head;
  if (in.hasAcl) text += ";acl=" + in.acl;
  if (in.hasDefaultAcl) text += ";dacl=" + in.defaultAcl;
  return text;
}

}  // namespace sv_common
