#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/oru/fault_seam.h"
#include "platform/oru/file_com.h"
#include "platform/oru/file_com_sys.h"
#include "platform/oru/permission_word_posix.h"
#include "platform/oru/sys_error.h"

namespace oru {

namespace {

int Fd(std::intptr_t h) { return static_cast<int>(h); }

using detail::ModeFromWord;
using detail::WordFromMode;

// One read or write, made again when a signal interrupts it before any byte
// moved; `got` is the count it returns.
template <typename Call>
bool Uninterrupted(Call call, std::uint32_t& got) {
  ssize_t n;
  do {
    n = call();
  } while (n < 0 && errno == EINTR);
  if (n < 0) return false;
  got = static_cast<std::uint32_t>(n);
  return true;
}

}  // namespace

namespace detail {

bool ReadSome(std::intptr_t file, char* buffer, std::uint32_t want, std::uint32_t& got) {
  return Uninterrupted([&] { return ::read(Fd(file), buffer, want); }, got);
}

bool WriteSome(std::intptr_t file, const char* buffer, std::uint32_t want, std::uint32_t& got) {
  return Uninterrupted([&] { return ::write(Fd(file), buffer, want); }, got);
}

bool SyncFile(std::intptr_t file) { return ::fsync(Fd(file)) == 0; }

void StartWriteback(std::intptr_t file) {
  const int saved = errno;
  (void)::sync_file_range(Fd(file), 0, 0, SYNC_FILE_RANGE_WRITE);
  errno = saved;
}

}  // namespace detail

bool CFileCom::open(int flag) {
  close();
  int oflags = O_CLOEXEC;
  switch (flag) {
    case FileComReadOnly: oflags |= O_RDONLY; break;
    case FileComWriteOnly: oflags |= O_WRONLY | O_CREAT; break;
    case FileComReadWrite: oflags |= O_RDWR | O_CREAT; break;
    default:
      m_nError = detail::Fail(EINVAL);
      return false;
  }
  if (detail::Fenced(m_strPath, m_nError)) return false;
  if (detail::Injected(CFaultSeam::OpOpen, m_nError)) return false;
  int fd;
  do {
    fd = ::open(m_strPath.c_str(), oflags, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    m_nError = errno;
    return false;
  }
  // Opening a directory read-only succeeds on Linux; it is no file here.
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    m_nError = detail::Fail(EISDIR);
    return false;
  }
  m_hFile = fd;
  return true;
}

void CFileCom::close() {
  if (m_hFile == detail::kClosedFile) return;
  const int saved = errno;
  ::close(Fd(m_hFile));
  m_hFile = detail::kClosedFile;
  errno = saved;
}

std::int64_t CFileCom::size() {
  if (!isOpen() && detail::Fenced(m_strPath, m_nError)) return -1;
  struct stat st;
  const int rc = isOpen() ? ::fstat(Fd(m_hFile), &st) : ::stat(m_strPath.c_str(), &st);
  if (rc != 0) {
    m_nError = errno;
    return -1;
  }
  if (S_ISDIR(st.st_mode)) {
    m_nError = detail::Fail(EISDIR);
    return -1;
  }
  return static_cast<std::int64_t>(st.st_size);
}

bool CFileCom::remove() {
  close();
  if (detail::Fenced(m_strPath, m_nError)) return false;
  if (detail::Injected(CFaultSeam::OpRemove, m_nError)) return false;
  if (::unlink(m_strPath.c_str()) != 0) {
    m_nError = errno;
    return false;
  }
  return true;
}

std::uint32_t CFileCom::GetPermissions() {
  if (!isOpen() && detail::Fenced(m_strPath, m_nError)) return 0;
  struct stat st;
  const int rc = isOpen() ? ::fstat(Fd(m_hFile), &st) : ::stat(m_strPath.c_str(), &st);
  if (rc != 0) {
    m_nError = errno;
    return 0;
  }
  return WordFromMode(st.st_mode);
}

bool CFileCom::SetPermissions(std::uint32_t word) {
  if (detail::Fenced(m_strPath, m_nError)) return false;
  if (detail::Injected(CFaultSeam::OpPermission, m_nError)) return false;
  // Only the permission bits change: set-id and sticky bits are dropped, as
  // the word has no place for them.
  if (::chmod(m_strPath.c_str(), ModeFromWord(word)) != 0) {
    m_nError = errno;
    return false;
  }
  return true;
}

}  // namespace oru
