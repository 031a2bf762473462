#pragma once

#include <string>

namespace sqlite_impl {

// SQLite takes file names in UTF-8; the agent's paths are in the system
// code page on Windows and bytes on Linux.
std::string SqliteFileName(const std::string& path);

}  // namespace sqlite_impl
