#include <fcntl.h>
#include <sqlite3.h>
#include <sys/mman.h>
#include <sys/types.h>

#include <cerrno>
#include <cstddef>

#include "platform/common/sqlite_vfs.h"

namespace sqlite_impl {

namespace {

using MmapCall = void* (*)(void*, std::size_t, int, int, int, off_t);
MmapCall g_mmap = nullptr;
thread_local bool t_noSpace = false;

// SQLite's unix layer maps the log's index shared and writable, and nothing
// else so (a memory-mapped database is mapped read-only): such a range gets
// its blocks before it is mapped. A file system without fallocate keeps the
// layer's own behaviour; one that cannot say whether the blocks are there
// gives no mapping.
void* BackedMmap(void* addr, std::size_t length, int prot, int flags, int fd, off_t offset) {
  if ((flags & MAP_SHARED) != 0 && (prot & PROT_WRITE) != 0 && fd >= 0) {
    int rc;
    do {
      rc = ::fallocate(fd, FALLOC_FL_KEEP_SIZE, offset, static_cast<off_t>(length));
    } while (rc != 0 && errno == EINTR);
    if (rc != 0 && errno != EOPNOTSUPP && errno != ENOSYS) {
      if (errno == ENOSPC || errno == EDQUOT) t_noSpace = true;
      return MAP_FAILED;
    }
  }
  return g_mmap(addr, length, prot, flags, fd, offset);
}

}  // namespace

void BackSharedMappings() {
  sqlite3_vfs* unix = sqlite3_vfs_find("unix");
  if (unix == nullptr || unix->iVersion < 3 || unix->xGetSystemCall == nullptr) return;
  const sqlite3_syscall_ptr current = unix->xGetSystemCall(unix, "mmap");
  if (current == nullptr || current == reinterpret_cast<sqlite3_syscall_ptr>(&BackedMmap)) return;
  g_mmap = reinterpret_cast<MmapCall>(current);
  unix->xSetSystemCall(unix, "mmap", reinterpret_cast<sqlite3_syscall_ptr>(&BackedMmap));
}

void ResetShmFailure() {
  t_noSpace = false;
  errno = 0;
}

// The layer grows the index with one-byte writes before it maps it: a full
// disk shows there as a failed size change with errno still telling why.
bool ShmFailedForSpace(int rc) {
  if (t_noSpace) return true;
  return rc == SQLITE_IOERR_SHMSIZE && (errno == ENOSPC || errno == EDQUOT);
}

}  // namespace sqlite_impl
