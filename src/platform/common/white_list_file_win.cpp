#include "platform/common/white_list_file.h"

#include "platform/windows_api.h"

namespace sv_common {

bool GetFileStamp(const std::string& path, FileStamp& stamp, int& sysError) {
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

}  // namespace sv_common
