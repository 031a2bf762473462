// Deleting a file that others may be holding: the attributes that block a
// deletion cleared, a pause and a second try, then the other processes'
// handles closed and a last try.
#pragma once

#include <string>

#include "files/blocked_retry.h"
#include "files/opened_path.h"
#include "platform/export.h"
#include "platform/oru/status.h"

namespace sv_files {

// Clears the read-only, hidden and system attributes (Linux: the immutable
// and append-only flags) of the file at `path`; a failure shows in the
// deletion that follows.
SORVANE_API void ClearBlockingAttributes(const std::string& path);

// One deletion by name. A failure carries the system's code and leaves it
// as the thread's last error, which callers read (access denied is told
// apart from the rest).
SORVANE_API oru::Status RemoveOnce(const std::string& path);

// The deletion with the blocking attributes cleared first and, with
// `retry`, the second try and (with `releaseHandles`) the last one.
SORVANE_API oru::Status RemoveWithRetries(const std::string& path, bool retry, bool releaseHandles);

// Removes the opened file's name with the same retries and handle release,
// only while the name still names that file unchanged; a changed file
// (the seam's ChangedCode()) is not retried.
// `removal`, when given, names the holding folder to use and tells how
// many names are left.
SORVANE_API oru::Status RemoveOpenedWithRetries(OpenedFile& source, oru::FsRemoval* removal = nullptr);

}  // namespace sv_files
