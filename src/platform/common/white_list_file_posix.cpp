#include "platform/common/white_list_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace sv_common {

namespace {

// Closes a descriptor when it goes.
class FdOwner {
 public:
  explicit FdOwner(int fd) : m_fd(fd) {}
  ~FdOwner() {
    if (m_fd >= 0) ::close(m_fd);
  }
  FdOwner(const FdOwner&) = delete;
  FdOwner& operator=(const FdOwner&) = delete;
  int get() const { return m_fd; }

 private:
  int m_fd;
};

}  // namespace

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

bool ReplaceFileDurably(const std::string& from, const std::string& to, int& sysError) {
  if (::rename(from.c_str(), to.c_str()) != 0) {
    sysError = errno;
    return false;
  }
  // The new name is durable only once the directory itself is.
  const std::string::size_type slash = to.rfind('/');
  std::string dir = ".";
  if (slash != std::string::npos) dir = slash == 0 ? std::string("/") : to.substr(0, slash);
  FdOwner fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0 || ::fsync(fd.get()) != 0) {
    sysError = errno;
    return false;
  }
  return true;
}

}  // namespace sv_common
