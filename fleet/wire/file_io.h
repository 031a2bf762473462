// The fleet's small files: read without following a link, created only
// exclusively and with an explicit mode (never the umask's).
#pragma once

#include <sys/types.h>
#include <string>
#include <string_view>

#include "wire/result.h"

namespace sorvane::fleet::wire {

// A regular file of at most 1 MiB.
Result<std::string> ReadSmallFile(const std::string& path);
// Fails if the name exists; the bytes are on disk when it returns.
Status WriteNewFile(const std::string& path, std::string_view bytes, mode_t mode);
// Writes a new file beside it and renames it over the old one, so that a
// reader sees the old or the new bytes, never part of them.
Status ReplaceFile(const std::string& path, std::string_view bytes, mode_t mode);
// Fails if the name exists.
Status MakeDir(const std::string& path, mode_t mode);

}  // namespace sorvane::fleet::wire
