// Whole-file reads and writes by path, one attempt each.
#pragma once

#include <string>

#include "platform/export.h"
#include "platform/oru/status.h"

namespace sv_files {

// What is at `path` goes, and `content` becomes the file
// there, written in chunks; what was written of it stays after a failure.
SORVANE_API oru::Status WriteWholeFile(const std::string& path, const std::string& content);

// Reads the whole file at `path` into `content`.
SORVANE_API oru::Status ReadWholeFile(const std::string& path, std::string& content);

}  // namespace sv_files
