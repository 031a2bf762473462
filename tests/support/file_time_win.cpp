/*
 * Sets last access and last write time alike, and leaves the creation time as it is.
 */
#include "platform/windows_api.h"
#include "support/file_time.h"

namespace svtest {

bool SetModifyTime(const std::string& path, std::int64_t seconds) {
  // The backup flag lets the call open a folder as well as a file.
  HANDLE file = CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  // FILETIME counts 100 ns from 1601.
  const ULONGLONG ticks = (static_cast<ULONGLONG>(seconds) + 11644473600ULL) * 10000000ULL;
  // Seconds = 0 gives 116444736000000000 ticks, the start of 1970.
  FILETIME time;
  time.dwLowDateTime = static_cast<DWORD>(ticks);
  time.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  const bool ok = SetFileTime(file, nullptr, &time, &time) != 0;
  CloseHandle(file);
  return ok;
}

}  // namespace svtest
