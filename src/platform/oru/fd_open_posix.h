// Private to oruUtil on Linux: the descriptor steps the file-system seam
// and its walk share.
#pragma once

#include <fcntl.h>
#include <sys/types.h>

#include <cerrno>
#include <string>

#include "platform/oru/file_system.h"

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

// The path of the entry `name` of the folder `dir`, for messages.
inline std::string PosixEntryPath(const std::string& dir, const std::string& name) {
  if (dir.empty() || dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

}  // namespace oru::detail
