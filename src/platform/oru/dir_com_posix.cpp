/*
 * Answers the path questions for POSIX systems: the current directory, a path's absolute form and
 * the program's folder. The two read from the system start with 4096 bytes and double the buffer
 * until the answer fits, giving an empty string on failure.
 */
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/oru/path_text.h"

namespace oru::detail {

PathStyle NativeStyle() { return PathStyle::posix; }

std::string CurrentDirectory() {
  std::vector<char> buffer(4096);
  for (;;) {
    if (::getcwd(buffer.data(), buffer.size()) != nullptr) return std::string(buffer.data());
    // Tested before doubling, so a buffer of exactly 1 MiB still grows and the last try has 2 MiB.
    if (errno != ERANGE || buffer.size() > (1u << 20)) return std::string();
    buffer.resize(buffer.size() * 2);
  }
}

std::string MakeAbsolute(const std::string& path) {
  if (IsAbsolute(path)) return NormalizeLexically(path);
  const std::string cwd = CurrentDirectory();
  // Without a current directory the path can only be tidied, not anchored.
  if (cwd.empty()) return NormalizeLexically(path.empty() ? std::string(".") : path);
  return NormalizeLexically(path.empty() ? cwd : cwd + "/" + path);
}

std::string ProgramDirectory() {
  std::vector<char> buffer(4096);
  for (;;) {
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return std::string();
    // readlink cuts a long target without an error and adds no terminator, so a completely filled
    // buffer counts as cut off.
    if (static_cast<std::size_t>(n) < buffer.size()) {
      return DirPart(std::string(buffer.data(), static_cast<std::size_t>(n)));
    }
    if (buffer.size() > (1u << 20)) return std::string();
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace oru::detail
