#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/oru/fault_seam.h"
#include "platform/oru/file_util.h"
#include "platform/oru/fs_entry.h"
#include "platform/oru/sys_error.h"

namespace oru {

namespace detail {

EntryKind QueryEntry(const std::string& path, std::int64_t* mtime) {
  struct stat st;
  if (path.empty()) {
    errno = ENOENT;
    return EntryKind::None;
  }
  int refused = 0;
  if (Fenced(path, refused)) return EntryKind::None;
  if (::stat(path.c_str(), &st) != 0) return EntryKind::None;
  if (mtime != nullptr) *mtime = static_cast<std::int64_t>(st.st_mtime);
  if (S_ISREG(st.st_mode)) return EntryKind::File;
  if (S_ISDIR(st.st_mode)) return EntryKind::Directory;
  return EntryKind::Other;
}

void RestrictToOwner(std::FILE* file) {
  const int saved = errno;
  if (file != nullptr) (void)::fchmod(::fileno(file), 0600);
  errno = saved;
}

bool SyncEntry(const std::string& path, int& err) {
  const std::string::size_type slash = path.rfind('/');
  std::string dir = ".";
  if (slash != std::string::npos) dir = slash == 0 ? std::string("/") : path.substr(0, slash);
  if (Fenced(dir, err)) return false;
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    err = errno;
    return false;
  }
  const bool synced = ::fsync(fd) == 0;
  if (!synced) err = errno;
  ::close(fd);
  return synced;
}

}  // namespace detail

bool CFileUtil::RemoveFile(const std::string& path) {
  int err = 0;
  if (detail::Fenced(path, err)) return false;
  if (detail::Injected(CFaultSeam::OpRemove, err)) return false;
  return ::unlink(path.c_str()) == 0;
}

bool CFileUtil::RenameOver(const std::string& from, const std::string& to, int& err) {
  if (detail::Fenced(from, err) || detail::Fenced(to, err)) return false;
  if (detail::Injected(CFaultSeam::OpRename, err)) return false;
  if (::rename(from.c_str(), to.c_str()) != 0) {
    err = errno;
    return false;
  }
  return detail::SyncEntry(to, err);
}

}  // namespace oru
