/*
 * Reports the attribute bits as the mode, 0 when they cannot be read; the owner stays 0.
 */
#include "support/file_owner.h"

#include <windows.h>

namespace svtest {

FileOwnerMode OwnerModeOf(const std::string& path) {
  FileOwnerMode m;
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) m.mode = attributes;
  return m;
}

void OwnAs(const std::string&, std::uint32_t) {}

}  // namespace svtest
