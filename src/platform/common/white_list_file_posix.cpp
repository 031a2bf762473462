#include "platform/common/white_list_file.h"

#include <sys/stat.h>

#include <cerrno>

namespace sv_common {

bool GetFileStamp(const std::string& path, FileStamp& stamp, int& sysError) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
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

}  // namespace sv_common
