#include "platform/oru/file_util.h"

#include "platform/oru/fs_entry.h"
#include "platform/oru/path_text.h"

namespace oru {

bool CDirUtil::IsDir(const std::string& path) {
  return !path.empty() && detail::QueryEntry(path) == detail::EntryKind::Directory;
}

bool CDirUtil::MakeDirPath(const std::string& path) {
  if (path.empty()) return false;
  int err = 0;
  return detail::MakePath(detail::MakeAbsolute(path), err);
}

bool CFileUtil::IsFile(const std::string& path) {
  return !path.empty() && detail::QueryEntry(path) == detail::EntryKind::File;
}

}  // namespace oru
