// Private to oruUtil on Linux: the descriptor steps the file-system seam
// and its walk share.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/oru/file_system.h"
#include "platform/oru/fs_identity.h"

namespace oru::detail {

inline int Fd(const CFsHandle& h) { return static_cast<int>(h.native()); }

// openat, made again when a signal interrupts it.
inline int OpenRetrying(int dir, const char* name, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::openat(dir, name, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}
inline int OpenRetrying(int dir, const std::string& name, int flags, mode_t mode = 0) {
  return OpenRetrying(dir, name.c_str(), flags, mode);
}

// Creates `name` in `dir` exclusively (never an existing entry, never
// through a link) with `flags` and `mode`; the mode is then set whole
// through the new descriptor, since the umask may take bits from it. -1
// with errno on failure.
inline int CreateExclusiveAt(int dir, const char* name, int flags, mode_t mode) {
  const int fd = OpenRetrying(dir, name, flags | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd >= 0) (void)::fchmod(fd, mode);
  return fd;
}

// Whether the folder opened as `fd` at a name just made by mkdirat is the
// one made: between the two the name is the parent's owner's to change, so
// only a folder of the identity acting, with nothing in it, is ours. That
// one is then given `mode` whole through its descriptor, since the umask
// may have taken bits from it and a set-group-ID parent added one. 0,
// ESTALE for a folder that is not the one made (left as it is), or the
// system's code.
inline int ClaimMadeFolder(int fd, mode_t mode) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return errno;
  const FsUser& acting = ThreadIdentity();
  const uid_t actor = acting.agent ? ::geteuid() : static_cast<uid_t>(acting.uid);
  if (!S_ISDIR(st.st_mode) || st.st_uid != actor || st.st_nlink > 2) return ESTALE;
  return ::fchmod(fd, mode) == 0 ? 0 : errno;
}

// The path of the entry `name` of the folder `dir`, for messages.
inline std::string PosixEntryPath(const std::string& dir, const std::string& name) {
  if (dir.empty() || dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

}  // namespace oru::detail
