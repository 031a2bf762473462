// What an open entry is, as the Windows file-system seam reads it
// (attributes, reparse tag, the seam's description), and the attribute
// changes it makes through handles.
#pragma once

#include "platform/windows_api.h"

#include <cstdint>
#include <string>

#include "platform/oru/file_system.h"

namespace oru::winfs {

// Attributes and reparse tag by handle; 0 or the error.
int TagInfo(HANDLE h, FILE_ATTRIBUTE_TAG_INFO& tag);
// Whether the entry `name` of `dir`, opened with `tag`, is a reparse point:
// by handle, and by a look at the name relative to `dir` because Wine
// reports a Unix link only there.
bool IsReparse(const FILE_ATTRIBUTE_TAG_INFO& tag, HANDLE dir, const std::string& name);
// Sets what of `attrs` a handle may set; times are left as they are.
int SetAttributes(HANDLE h, DWORD attrs);
// Nanoseconds since 1970 of a file time.
std::int64_t UnixNanos(const FILETIME& time);
// The seam's description of an open entry.
int Describe(HANDLE h, FsInfo& info);
// A read-only target refuses to be replaced: its attribute is cleared
// through its own entry (not what a link there points to), and put back
// when the replacement still fails. `firstError` when it was not read-only.
int RenameOverReadOnly(HANDLE from, const CFsHandle& toDir, const std::string& to, int firstError);

}  // namespace oru::winfs
