#pragma once

#include <cstdint>
#include <ostream>
#include <string>

namespace svtest {

// Who owns a file and what others may do with it, as far as a test compares
// them: Linux the owner's uid and the mode bits; Windows the attribute bits
// (Wine keeps no more).
struct FileOwnerMode {
  std::uint32_t owner = 0;
  std::uint32_t mode = 0;
  bool operator==(const FileOwnerMode& o) const { return owner == o.owner && mode == o.mode; }
};
inline std::ostream& operator<<(std::ostream& os, const FileOwnerMode& m) {
  return os << "owner " << m.owner << " mode 0" << std::oct << m.mode << std::dec;
}

FileOwnerMode OwnerModeOf(const std::string& path);
// Gives the file to the user `uid` where the platform has such users and
// the test may (Linux as root); otherwise leaves it.
void OwnAs(const std::string& path, std::uint32_t uid);

}  // namespace svtest
