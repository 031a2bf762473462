// Private to ModuleCommon: the white list's own file-system steps, by name
// through the seam: the stamp of a version of the list and the lock that
// keeps two processes from writing it at once.
#pragma once

#include <cstdint>
#include <string>

#include "platform/oru/file_system.h"

namespace sv_common {

// What tells one version of a file from the next without reading it.
struct FileStamp {
  bool exists = false;
  std::int64_t size = 0;
  std::int64_t modified = 0;  // in the finest unit the platform keeps
};

// False (with the system's error code) only when the entry's state cannot
// be learnt; a missing entry is a success with `exists` false.
bool GetFileStamp(const std::string& path, FileStamp& stamp, int& sysError);

// An exclusive lock on a lock file, held while the object lives, so that
// two processes do not read, change and write the list at the same time
// (the later write would drop the earlier one's entry). Waits for the lock;
// a lock file that cannot be opened leaves the object unlocked.
class FileLock {
 public:
  explicit FileLock(const std::string& path);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  bool locked() const { return m_bLocked; }

 private:
  oru::CFsHandle m_file;
  bool m_bLocked;
};

}  // namespace sv_common
