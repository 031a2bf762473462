// Private to ModuleCommon: the file-system steps of the white list that
// differ by platform and that the utility library does not offer.
#pragma once

#include <cstdint>
#include <string>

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
  std::intptr_t m_handle;  // a descriptor on Linux, a HANDLE on Windows
  bool m_bLocked;
};

}  // namespace sv_common
