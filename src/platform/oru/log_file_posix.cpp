#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/oru/fd_open_posix.h"
#include "platform/oru/log_file.h"

namespace oru::detail {

int OpenLogFileAt(const CFsHandle& dir, const std::string& name, CFsHandle& file) {
  file.reset();
  const int at = static_cast<int>(dir.native());
  // Not through a link, not blocking on a FIFO; O_APPEND keeps the lines of
  // several processes whole.
  const int flags = O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  // Made or found: a name that comes and goes between the two tries is
  // tried once more.
  for (int attempt = 0; attempt < 2; ++attempt) {
    int fd = CreateExclusiveAt(at, name.c_str(), flags, 0600);
    if (fd >= 0) {
      file = CFsHandle(fd, dir.path() + "/" + name);
      return 0;
    }
    if (errno != EEXIST) return errno;
    fd = OpenRetrying(at, name.c_str(), flags);
    if (fd >= 0) {
      file = CFsHandle(fd, dir.path() + "/" + name);
      return 0;
    }
    if (errno != ENOENT) return errno;
  }
  return ENOENT;
}

void RestrictLogFile(const CFsHandle& file) {
  const int saved = errno;
  struct stat st;
  const int fd = static_cast<int>(file.native());
  if (::fstat(fd, &st) == 0 && (st.st_mode & 07777) != 0600) (void)::fchmod(fd, 0600);
  errno = saved;
}

}  // namespace oru::detail
