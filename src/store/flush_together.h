// One flush for the files of a group where the system can flush a whole
// file system at once. On Linux syncfs commits every file's data and every
// folder's entries of the file system in one journal commit and one flush
// of the device's cache, where a flush of each file pays both once per
// file. A file it does not cover (a system without it, a flush that
// failed) is the caller's to flush on its own, which then reports its own
// failure.
#pragma once

#include <vector>

#include "platform/oru/file_system.h"

namespace sv_store {

// Flushes the file system of each of `files` (open files) once, where
// enough of them are on it; true at i when all that was written to file i,
// and the entries made in its folder, before the call is now on stable
// storage.
std::vector<bool> FlushFileSystemsOf(const std::vector<const oru::CFsHandle*>& files);

}  // namespace sv_store
