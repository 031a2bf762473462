// The Windows file-system seam's own answers, as Windows error codes.
#pragma once

#include "platform/windows_api.h"

namespace oru::winfs {

// "The file cannot be accessed by the system": not a regular file.
constexpr int kNotAFile = ERROR_CANT_ACCESS_FILE;  // 1920
// "The name of the file cannot be resolved by the system": what Windows
// itself answers when it will not resolve a reparse point.
constexpr int kUntrustedLink = ERROR_CANT_RESOLVE_FILENAME;  // 1921
// "The volume for a file has been externally altered so that the opened
// file is no longer valid": the file is not what was seen.
constexpr int kChanged = ERROR_FILE_INVALID;  // 1006

// The name, or a folder of it, does not exist.
inline bool IsMissingCode(int code) {
  return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND || code == ERROR_BAD_PATHNAME;
}

}  // namespace oru::winfs
