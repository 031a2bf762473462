/*
 * Reads and changes ownership without following a symbolic link. A file that cannot be examined
 * gives owner 0 and mode 0, and OwnAs ignores a failure.
 */
#include "support/file_owner.h"

#include <sys/stat.h>
#include <unistd.h>

namespace svtest {

FileOwnerMode OwnerModeOf(const std::string& path) {
  FileOwnerMode m;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return m;
  m.owner = static_cast<std::uint32_t>(st.st_uid);
  m.mode = static_cast<std::uint32_t>(st.st_mode & 07777);
  return m;
}

void OwnAs(const std::string& path, std::uint32_t uid) {
  if (::geteuid() == 0) (void)::lchown(path.c_str(), static_cast<uid_t>(uid), static_cast<gid_t>(uid));
}

}  // namespace svtest
