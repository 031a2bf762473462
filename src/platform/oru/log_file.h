// The log file's own opening, in the log folder the logger holds: the one
// step the file-system seam has no call for (a file opened to append, made
// when missing). Private to the logger.
#pragma once

#include <string>

#include "platform/oru/file_system.h"

namespace oru::detail {

// Opens `name` in `dir` for appending, never through a link at the name
// (Windows: a reparse point is opened itself, not followed). A missing file
// is created exclusively, the owner's alone (Linux: 0600 whatever the
// umask; Windows: a protected DACL of the agent's own). 0 or the
// platform's code. The caller checks what was opened before writing.
int OpenLogFileAt(const CFsHandle& dir, const std::string& name, CFsHandle& file);

// Makes an opened log file that is checked to be the agent's own readable
// by its owner alone (it names every quarantined path).
void RestrictLogFile(const CFsHandle& file);

}  // namespace oru::detail
