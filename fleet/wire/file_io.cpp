/*
 * Reads and creates small files and folders through descriptors, so that checks and mode changes
 * apply to the object that was opened, not to whatever the path names later. Both writers create a
 * file with mode 0600, let FillNewFile set the mode, write, flush and close, and remove their own
 * file if a step fails. Fd closes the descriptor on every early return.
 */
#include "wire/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace sorvane::fleet::wire {

namespace {

constexpr off_t kMaxSmallFile = 1 << 20;

// Reads errno, so it must be called before any other call that could change it.
Error SysError(const std::string& what, const std::string& path) {
  return Error{path + ": " + what + ": " + std::strerror(errno)};
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Gives up ownership, so that the destructor does not close the same number a second time.
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

// write may take only part of the bytes, so the loop drops what was taken and goes on with the
// rest; an interrupted call is simply repeated.
bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Mode set through the descriptor, so the umask has no say; then the bytes,
// flushed before the caller relies on them.
Status FillNewFile(Fd& fd, const std::string& path, std::string_view bytes, mode_t mode) {
  if (::fchmod(fd.get(), mode) != 0) return SysError("chmod", path);
  if (!WriteAll(fd.get(), bytes)) return SysError("write", path);
  if (::fsync(fd.get()) != 0) return SysError("fsync", path);
  // Closed by hand because close can still report a write error, which the destructor would
  // discard.
  if (::close(fd.release()) != 0) return SysError("close", path);
  return Ok();
}

}  // namespace

Result<std::string> ReadSmallFile(const std::string& path) {
  // O_NONBLOCK keeps the open from waiting for a writer if the path is a FIFO; the S_ISREG test
  // then refuses it.
  Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) return SysError("cannot open", path);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return SysError("cannot stat", path);
  if (!S_ISREG(st.st_mode)) return Error{path + ": not a regular file"};
  if (st.st_size > kMaxSmallFile) return Error{path + ": larger than 1 MiB"};
  std::string bytes;
  char buf[8192];
  for (;;) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return SysError("cannot read", path);
    }
    if (n == 0) break;
    bytes.append(buf, static_cast<std::size_t>(n));
    // Checked again while reading, since the file can grow after fstat.
    if (bytes.size() > static_cast<std::size_t>(kMaxSmallFile)) {
      return Error{path + ": larger than 1 MiB"};
    }
  }
  return bytes;
}

Status WriteNewFile(const std::string& path, std::string_view bytes, mode_t mode) {
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (fd.get() < 0) return SysError("cannot create", path);
  Status s = FillNewFile(fd, path, bytes, mode);
  // Reached only if O_EXCL created the file here, so a file that was there before is never
  // removed.
  if (!s) ::unlink(path.c_str());
  return s;
}

Status ReplaceFile(const std::string& path, std::string_view bytes, mode_t mode) {
  // In the same folder as the target, because rename cannot cross file systems.
  std::string temp = path + ".XXXXXX";
  Fd fd(::mkstemp(temp.data()));  // exclusive, 0600
  if (fd.get() < 0) return SysError("cannot create a file beside", path);
  Status s = FillNewFile(fd, temp, bytes, mode);
  if (s && ::rename(temp.c_str(), path.c_str()) != 0) s = SysError("cannot rename over", path);
  if (!s) ::unlink(temp.c_str());
  return s;
}

Status MakeDir(const std::string& path, mode_t mode) {
  if (::mkdir(path.c_str(), 0700) != 0) return SysError("cannot create", path);
  // The final mode through the folder itself, opened without following a link.
  Fd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) return SysError("cannot open", path);
  if (::fchmod(fd.get(), mode) != 0) return SysError("chmod", path);
  return Ok();
}

}  // namespace sorvane::fleet::wire
