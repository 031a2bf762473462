#include "platform/windows_api.h"

#include <vector>

#include "platform/oru/path_text.h"

namespace oru::detail {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }
char NativeSeparator() { return '\\'; }

std::size_t RootLength(const std::string& path) {
  const std::size_t n = path.size();
  if (n >= 3 && path[1] == ':' && IsSeparator(path[2])) return 3;  // C:\ .
  if (n >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
    // \\server\share\ (or \\?\C:\ ...): the root runs through the share.
    std::size_t i = 2;
    while (i < n && !IsSeparator(path[i])) ++i;
    if (i < n) ++i;
    while (i < n && !IsSeparator(path[i])) ++i;
    return i < n ? i + 1 : n;
  }
  if (n >= 1 && IsSeparator(path[0])) return 1;  // the current drive's root
  return 0;
}

// "C:x" is relative to drive C's current directory, yet must not be joined
// onto another directory.
bool IsAbsolute(const std::string& path) {
  return RootLength(path) > 0 || (path.size() >= 2 && path[1] == ':');
}

bool SamePathChar(char a, char b) {
  if (IsSeparator(a) && IsSeparator(b)) return true;
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return lower(a) == lower(b);
}

std::string CurrentDirectory() {
  std::vector<char> buffer(MAX_PATH + 1);
  for (;;) {
    const DWORD n = GetCurrentDirectoryA(static_cast<DWORD>(buffer.size()), buffer.data());
    if (n == 0) return std::string();
    if (n < buffer.size()) return std::string(buffer.data(), n);
    buffer.resize(n + 1);
  }
}

std::string MakeAbsolute(const std::string& path) {
  if (path.empty()) return CurrentDirectory();
  std::vector<char> buffer(MAX_PATH + 1);
  for (int attempt = 0; attempt < 4; ++attempt) {
    const DWORD n = GetFullPathNameA(path.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(),
                                     nullptr);
    if (n == 0) break;
    if (n < buffer.size()) return StripTrailingSeparators(std::string(buffer.data(), n));
    buffer.resize(n + 1);
  }
  // The system refused the name (one too long for the ANSI call, say): the
  // text is still resolved, or a caller climbing with ".." would never reach
  // the root.
  if (IsAbsolute(path)) return NormalizeLexically(path);
  const std::string cwd = CurrentDirectory();
  return NormalizeLexically(cwd.empty() ? path : JoinPath(cwd, path));
}

std::string ProgramDirectory() {
  std::vector<char> buffer(MAX_PATH + 1);
  for (;;) {
    const DWORD n = GetModuleFileNameA(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return std::string();
    if (n < buffer.size()) return DirPart(std::string(buffer.data(), n));
    if (buffer.size() > 32768) return std::string();
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace oru::detail
