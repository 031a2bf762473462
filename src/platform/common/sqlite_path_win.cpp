/*
 * Converts a path from the ANSI code page to UTF-8 by way of UTF-16, and returns the bytes
 * unchanged when a size query fails.
 */
#include "platform/common/sqlite_path.h"

#include "platform/windows_api.h"

namespace sqlite_impl {

std::string SqliteFileName(const std::string& path) {
  if (path.empty()) return path;
  // With an explicit length the count includes no terminating zero, so the string is sized
  // exactly.
  const int wide = MultiByteToWideChar(CP_ACP, 0, path.data(), static_cast<int>(path.size()), nullptr, 0);
  if (wide <= 0) return path;
  std::wstring text(static_cast<std::size_t>(wide), L'\0');
  MultiByteToWideChar(CP_ACP, 0, path.data(), static_cast<int>(path.size()), &text[0], wide);
  const int utf8 = WideCharToMultiByte(CP_UTF8, 0, text.data(), wide, nullptr, 0, nullptr, nullptr);
  if (utf8 <= 0) return path;
  std::string out(static_cast<std::size_t>(utf8), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), wide, &out[0], utf8, nullptr, nullptr);
  return out;
}

}  // namespace sqlite_impl
