// Private to oruUtil on Linux: the names in a folder, read through a
// descriptor of it, which the listing takes over and closes.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

namespace oru::detail {

// 0 or the system's code; "." and ".." are left out.
inline int ListOpenedDir(int fd, std::vector<std::string>& names) {
  names.clear();
  DIR* listing = ::fdopendir(fd);
  if (listing == nullptr) {
    const int err = errno;
    ::close(fd);
    return err;
  }
  errno = 0;
  while (const struct dirent* entry = ::readdir(listing)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
    errno = 0;
  }
  const int err = errno;
  ::closedir(listing);
  return err;
}

}  // namespace oru::detail
