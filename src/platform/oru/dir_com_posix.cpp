#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/oru/fs_entry.h"
#include "platform/oru/path_text.h"
#include "platform/oru/sys_error.h"

namespace oru::detail {

bool IsSeparator(char c) { return c == '/'; }
char NativeSeparator() { return '/'; }
std::size_t RootLength(const std::string& path) { return !path.empty() && path[0] == '/' ? 1 : 0; }
bool IsAbsolute(const std::string& path) { return RootLength(path) > 0; }
bool SamePathChar(char a, char b) { return a == b; }

std::string CurrentDirectory() {
  std::vector<char> buffer(4096);
  for (;;) {
    if (::getcwd(buffer.data(), buffer.size()) != nullptr) return std::string(buffer.data());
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
    if (static_cast<std::size_t>(n) < buffer.size()) {
      return DirPart(std::string(buffer.data(), static_cast<std::size_t>(n)));
    }
    if (buffer.size() > (1u << 20)) return std::string();
    buffer.resize(buffer.size() * 2);
  }
}

bool MakeOneDir(const std::string& path, bool privateToOwner, int& err) {
  if (Fenced(path, err)) return false;
  // By name: mkdir makes a new entry or fails, and never follows a link at
  // the name, so nothing else can be changed through it.
  if (::mkdir(path.c_str(), privateToOwner ? 0700 : 0777) != 0) {
    err = errno;
    return false;
  }
  if (!privateToOwner) return true;
  // mkdir's mode passes through the umask; fchmod does not, so a private
  // directory is 0700 whatever the umask says. It goes through a descriptor
  // of the folder just made (not a link put at its name since), and only
  // when that folder is the agent's own.
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    err = errno;
    return false;
  }
  struct stat st;
  err = 0;
  if (::fstat(fd, &st) != 0) {
    err = errno;
  } else if (st.st_uid != ::geteuid()) {
    err = EPERM;
  } else if (::fchmod(fd, 0700) != 0) {
    err = errno;
  }
  ::close(fd);
  // A folder that could not be made private is left as it is: removing it
  // again by name could remove another; the store's start-up closes it.
  errno = err;
  return err == 0;
}

}  // namespace oru::detail
