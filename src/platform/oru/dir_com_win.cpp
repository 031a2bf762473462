#include "platform/windows_api.h"

#include <vector>

#include "platform/oru/path_text.h"
#include "platform/oru/windows_path.h"

namespace oru::detail {

PathStyle NativeStyle() { return PathStyle::windows; }

std::string CurrentDirectory() {
  std::vector<char> buffer(MAX_PATH + 1);
  for (;;) {
    const DWORD n = GetCurrentDirectoryA(static_cast<DWORD>(buffer.size()), buffer.data());
    if (n == 0) return std::string();
    if (n < buffer.size()) return std::string(buffer.data(), n);
    buffer.resize(n + 1);
  }
}

std::string MakeAbsolute(const std::string& given) {
  if (given.empty()) return CurrentDirectory();
  // Another namespace is nothing to resolve (and nothing the seam opens).
  if (ParseWindowsRoot(given).kind == WindowsRoot::Refused) return given;
  // A long form names what its plain form names, and is written as that.
  const std::string path = WithoutLongPrefix(given);
  std::vector<char> buffer(MAX_PATH + 1);
  for (int attempt = 0; attempt < 4; ++attempt) {
    const DWORD n = GetFullPathNameA(path.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
    if (n == 0) break;
    if (n < buffer.size()) return StripTrailingSeparators(std::string(buffer.data(), n));
    buffer.resize(n + 1);
  }
  // The system refused the name (one too long for the ANSI call, say): the
  // text is still resolved, or a caller climbing with ".." would never reach
  // the root.
  if (IsAbsolute(path)) return NormalizeLexically(path);
  const std::string cwd = CurrentDirectory();
  return NormalizeLexically(cwd.empty() ? path : ResolveAgainst(cwd, path));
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
