/*
 * Keeps one counter in a small text file and hands out its next value. Open returns an object that
 * owns the descriptor and an exclusive flock on it. Next reads the number, writes the one above
 * it, flushes, and only then returns it. The destructor closes the descriptor, which ends the
 * lock.
 */
#include "sequence_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

#include "wire/names.h"

namespace sorvane::fleet {

namespace {

Error SysError(const std::string& what, const std::string& path) {
  return Error{path + ": " + what + ": " + std::strerror(errno)};
}

}  // namespace

Result<SequenceFile> SequenceFile::Open(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return SysError("cannot open", path);
  // From here the object owns fd, so the error returns below close it, after SysError has read
  // errno.
  SequenceFile file(path, fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return SysError("cannot stat", path);
  if (!S_ISREG(st.st_mode)) return Error{path + ": not a regular file"};
  if (::fchmod(fd, 0600) != 0) return SysError("chmod", path);
  if (::flock(fd, LOCK_EX) != 0) return SysError("cannot lock", path);
  return file;
}

SequenceFile::~SequenceFile() {
  if (fd_ >= 0) ::close(fd_);
}

Result<std::uint64_t> SequenceFile::Next() {
  char buf[32];
  ssize_t n = ::pread(fd_, buf, sizeof buf - 1, 0);
  if (n < 0) return SysError("cannot read", path_);
  std::string_view text(buf, static_cast<std::size_t>(n));
  while (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  // An empty file counts as 0, so the first sequence is 1; a file holding 41 gives 42.
  std::uint64_t last = 0;
  if (!text.empty()) {
    std::optional<std::uint64_t> parsed = wire::ParseSeq(text);
    if (!parsed) return Error{path_ + ": not a sequence number"};
    last = *parsed;
  }
  // Past this value last + 1 would wrap to 0, which ParseSeq does not accept.
  if (last == UINT64_MAX) return Error{path_ + ": no sequence left"};
  const std::string next = std::to_string(last + 1) + "\n";
  // Same or greater length each time, so no old digit outlives the write.
  if (::pwrite(fd_, next.data(), next.size(), 0) != static_cast<ssize_t>(next.size())) {
    return SysError("cannot write", path_);
  }
  // Cuts off surplus newlines: 41 with three of them is 5 bytes, 42 with one is 3.
  if (::ftruncate(fd_, static_cast<off_t>(next.size())) != 0) return SysError("cannot truncate", path_);
  if (::fsync(fd_) != 0) return SysError("fsync", path_);
  return last + 1;
}

}  // namespace sorvane::fleet
