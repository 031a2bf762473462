#include "platform/common/white_list_file.h"

#include <sys/file.h>

#include <cerrno>

#include "platform/oru/file_system.h"

namespace sv_common {

FileLock::FileLock(const std::string& path) : m_bLocked(false) {
  // The store root is private (see GetFileStamp), and the lock file is
  // never opened through a link at its name all the same.
  if (oru::FileSystem().OpenLockFile(path, m_file) != 0) return;
  const int fd = static_cast<int>(m_file.native());
  while (!m_bLocked) {
    if (::flock(fd, LOCK_EX) == 0) {
      m_bLocked = true;
    } else if (errno != EINTR) {
      break;
    }
  }
}

// Closing the descriptor gives the lock back.
FileLock::~FileLock() = default;

}  // namespace sv_common
