#pragma once

#include <cstdint>
#include <string>

namespace svtest {

// Sets a file's modification time, in seconds since 1970.
bool SetModifyTime(const std::string& path, std::int64_t seconds);

}  // namespace svtest
