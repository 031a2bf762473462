#include "platform/common/white_list_file.h"

#include "platform/windows_api.h"

#include "platform/oru/path_fence.h"

namespace sv_common {

bool GetFileStamp(const std::string& path, FileStamp& stamp, int& sysError) {
  if (oru::CPathFence::Refuses(path)) {
    sysError = oru::CPathFence::DeniedCode();
    return false;
  }
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) {
    const DWORD err = GetLastError();
    if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) {
      stamp = FileStamp();
      return true;
    }
    sysError = static_cast<int>(err);
    return false;
  }
  stamp.exists = true;
  stamp.size = static_cast<std::int64_t>((static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) |
                                         data.nFileSizeLow);
  stamp.modified = static_cast<std::int64_t>(
      (static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
      data.ftLastWriteTime.dwLowDateTime);
  return true;
}

FileLock::FileLock(const std::string& path) : m_handle(0), m_bLocked(false) {
  if (oru::CPathFence::Refuses(path)) return;
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  m_handle = reinterpret_cast<std::intptr_t>(file);
  OVERLAPPED at = {};
  m_bLocked = LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at) != 0;
}

FileLock::~FileLock() {
  if (m_handle == 0) return;
  HANDLE file = reinterpret_cast<HANDLE>(m_handle);
  if (m_bLocked) {
    OVERLAPPED at = {};
    UnlockFileEx(file, 0, 1, 0, &at);
  }
  CloseHandle(file);
}

}  // namespace sv_common
