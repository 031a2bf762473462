#include "platform/common/sqlite_path.h"

namespace sqlite_impl {

// Linux file names are bytes, which SQLite's unix layer passes on as they are.
std::string SqliteFileName(const std::string& path) { return path; }

}  // namespace sqlite_impl
