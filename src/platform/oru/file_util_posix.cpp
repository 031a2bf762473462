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
  if (::stat(path.c_str(), &st) != 0) return EntryKind::None;
  if (mtime != nullptr) *mtime = static_cast<std::int64_t>(st.st_mtime);
  if (S_ISREG(st.st_mode)) return EntryKind::File;
  if (S_ISDIR(st.st_mode)) return EntryKind::Directory;
  return EntryKind::Other;
}

}  // namespace detail

bool CFileUtil::RemoveFile(const std::string& path) {
  int err = 0;
  if (detail::Injected(CFaultSeam::OpRemove, err)) return false;
  return ::unlink(path.c_str()) == 0;
}

}  // namespace oru
