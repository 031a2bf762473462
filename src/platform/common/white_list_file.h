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

}  // namespace sv_common
