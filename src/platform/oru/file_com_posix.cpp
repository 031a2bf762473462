#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/oru/fault_seam.h"
#include "platform/oru/file_com.h"
#include "platform/oru/fs_entry.h"
#include "platform/oru/sys_error.h"

namespace oru {

namespace {

constexpr std::intptr_t kClosed = -1;

int Fd(std::intptr_t h) { return static_cast<int>(h); }

// Permission word groups <-> mode bits; the owner and user groups both
// stand for the file's owner.
std::uint32_t WordFromMode(mode_t mode) {
  const std::uint32_t owner = (mode >> 6) & 7u;
  const std::uint32_t group = (mode >> 3) & 7u;
  const std::uint32_t other = mode & 7u;
  return (owner << 12) | (owner << 8) | (group << 4) | other;
}

mode_t ModeFromWord(std::uint32_t word) {
  const mode_t owner = (word >> 12) & 7u;
  const mode_t group = (word >> 4) & 7u;
  const mode_t other = word & 7u;
  return static_cast<mode_t>((owner << 6) | (group << 3) | other);
}

}  // namespace

CFileCom::CFileCom(const std::string& path) : m_strPath(path), m_hFile(kClosed), m_nError(0) {}

CFileCom::~CFileCom() { close(); }

CFileCom::CFileCom(CFileCom&& other) noexcept
    : m_strPath(std::move(other.m_strPath)), m_hFile(other.m_hFile), m_nError(other.m_nError) {
  other.m_hFile = kClosed;
}

CFileCom& CFileCom::operator=(CFileCom&& other) noexcept {
  if (this != &other) {
    close();
    m_strPath = std::move(other.m_strPath);
    m_hFile = other.m_hFile;
    m_nError = other.m_nError;
    other.m_hFile = kClosed;
  }
  return *this;
}

bool CFileCom::open(int flag) {
  close();
  int oflags = O_CLOEXEC;
  switch (flag) {
    case FileComReadOnly: oflags |= O_RDONLY; break;
    case FileComWriteOnly: oflags |= O_WRONLY | O_CREAT; break;
    case FileComReadWrite: oflags |= O_RDWR | O_CREAT; break;
    default:
      m_nError = EINVAL;
      errno = EINVAL;
      return false;
  }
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
    m_nError = EISDIR;
    errno = EISDIR;
    return false;
  }
  m_hFile = fd;
  return true;
}

bool CFileCom::isOpen() const { return m_hFile != kClosed; }

void CFileCom::close() {
  if (m_hFile == kClosed) return;
  const int saved = errno;
  ::close(Fd(m_hFile));
  m_hFile = kClosed;
  errno = saved;
}

std::int64_t CFileCom::size() {
  struct stat st;
  const int rc = isOpen() ? ::fstat(Fd(m_hFile), &st) : ::stat(m_strPath.c_str(), &st);
  if (rc != 0) {
    m_nError = errno;
    return -1;
  }
  if (S_ISDIR(st.st_mode)) {
    m_nError = EISDIR;
    errno = EISDIR;
    return -1;
  }
  return static_cast<std::int64_t>(st.st_size);
}

bool CFileCom::read(void* buffer, std::uint32_t count, std::uint32_t& done) {
  done = 0;
  if (!isOpen()) {
    m_nError = EBADF;
    errno = EBADF;
    return false;
  }
  if (detail::Injected(CFaultSeam::OpRead, m_nError)) return false;
  char* out = static_cast<char*>(buffer);
  while (done < count) {
    const ssize_t n = ::read(Fd(m_hFile), out + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      m_nError = errno;
      return false;
    }
    if (n == 0) {
      m_nError = ENODATA;
      errno = ENODATA;
      return false;
    }
    done += static_cast<std::uint32_t>(n);
  }
  return true;
}

bool CFileCom::write(const void* buffer, std::uint32_t count, std::uint32_t& done) {
  done = 0;
  if (!isOpen()) {
    m_nError = EBADF;
    errno = EBADF;
    return false;
  }
  if (detail::Injected(CFaultSeam::OpWrite, m_nError)) return false;
  const char* in = static_cast<const char*>(buffer);
  while (done < count) {
    const ssize_t n = ::write(Fd(m_hFile), in + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      m_nError = errno;
      return false;
    }
    if (n == 0) {
      m_nError = ENOSPC;
      errno = ENOSPC;
      return false;
    }
    done += static_cast<std::uint32_t>(n);
  }
  return true;
}

bool CFileCom::flush() {
  if (!isOpen()) {
    m_nError = EBADF;
    errno = EBADF;
    return false;
  }
  if (detail::Injected(CFaultSeam::OpFlush, m_nError)) return false;
  if (::fsync(Fd(m_hFile)) != 0) {
    m_nError = errno;
    return false;
  }
  return true;
}

bool CFileCom::exists() const {
  const detail::EntryKind kind = detail::QueryEntry(m_strPath);
  return kind == detail::EntryKind::File || kind == detail::EntryKind::Other;
}

bool CFileCom::remove() {
  close();
  if (detail::Injected(CFaultSeam::OpRemove, m_nError)) return false;
  if (::unlink(m_strPath.c_str()) != 0) {
    m_nError = errno;
    return false;
  }
  return true;
}

std::uint32_t CFileCom::GetPermissions() {
  struct stat st;
  const int rc = isOpen() ? ::fstat(Fd(m_hFile), &st) : ::stat(m_strPath.c_str(), &st);
  if (rc != 0) {
    m_nError = errno;
    return 0;
  }
  return WordFromMode(st.st_mode);
}

bool CFileCom::SetPermissions(std::uint32_t word) {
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
