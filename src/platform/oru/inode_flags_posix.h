// The Linux inode flags that stop a deletion, shared by the descriptor and
// the by-name calls of the seam.
#pragma once

#include <linux/fs.h>

#include <cerrno>

namespace oru::detail {

constexpr int kBlockingInodeFlags = FS_IMMUTABLE_FL | FS_APPEND_FL;

// Whether an ioctl's error means that the file system keeps no such flags.
inline bool NoInodeFlags(int err) {
  return err == ENOTTY || err == ENOTSUP || err == EOPNOTSUPP || err == EINVAL || err == ENOSYS;
}

}  // namespace oru::detail
