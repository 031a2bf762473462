#include "platform/common/white_list_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/oru/path_fence.h"

namespace sv_common {

bool GetFileStamp(const std::string& path, FileStamp& stamp, int& sysError) {
  if (oru::CPathFence::Refuses(path)) {
    sysError = oru::CPathFence::DeniedCode();
    return false;
  }
  // By name: the list and its lock lie in the store root, the agent's own
  // private folder (start-up refuses one that is anybody else's and closes
  // one that others could write to), so nobody else can plant a link or
  // swap a name there. A link the agent did not make is not followed.
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) {
      stamp = FileStamp();
      return true;
    }
    sysError = errno;
    return false;
  }
  stamp.exists = true;
  stamp.size = static_cast<std::int64_t>(st.st_size);
  stamp.modified = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 +
                   static_cast<std::int64_t>(st.st_mtim.tv_nsec);
  return true;
}

FileLock::FileLock(const std::string& path) : m_handle(-1), m_bLocked(false) {
  if (oru::CPathFence::Refuses(path)) return;
  // Not exclusive: every process of the agent opens the same lock file.
  // The store root is private (see GetFileStamp), and O_NOFOLLOW refuses a
  // link at the name all the same.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;
  m_handle = fd;
  while (!m_bLocked) {
    if (::flock(fd, LOCK_EX) == 0) {
      m_bLocked = true;
    } else if (errno != EINTR) {
      break;
    }
  }
}

FileLock::~FileLock() {
  if (m_handle < 0) return;
  // Closing the descriptor gives the lock back.
  ::close(static_cast<int>(m_handle));
}

}  // namespace sv_common
