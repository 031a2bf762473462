#include "platform/common/white_list_file.h"

#include "platform/windows_api.h"

#include "platform/oru/file_system.h"

namespace sv_common {

FileLock::FileLock(const std::string& path) : m_bLocked(false) {
  if (oru::FileSystem().OpenLockFile(path, m_file) != 0) return;
  OVERLAPPED at = {};
  m_bLocked = LockFileEx(reinterpret_cast<HANDLE>(m_file.native()), LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at) != 0;
}

FileLock::~FileLock() {
  if (!m_bLocked) return;
  // Given back at once: a lock that goes with the handle only may linger.
  OVERLAPPED at = {};
  UnlockFileEx(reinterpret_cast<HANDLE>(m_file.native()), 0, 1, 0, &at);
}

}  // namespace sv_common
