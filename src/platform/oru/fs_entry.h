// File-system primitives shared by the directory, file and logger objects.
// None of them consults the fault seam: the public operations do that, so
// that internal use (the logger's own directory) never spends an armed fault.
// The path fence (path_fence.h) guards them all the same.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace oru::detail {

enum class EntryKind { None, File, Directory, Other };

// What lies at `path` (links followed); `mtime`, when given, receives the
// modification time in seconds since 1970. None sets the last error.
EntryKind QueryEntry(const std::string& path, std::int64_t* mtime = nullptr);

// One directory level; `err` is the platform code on failure.
bool MakeOneDir(const std::string& path, bool privateToOwner, int& err);

// `path` (absolute) and every missing parent; each level created is one
// mkdir operation for the fault seam.
bool MakePath(const std::string& path, int& err);

// Makes the directory entry of `path` durable: fsync of its directory on
// Linux; on Windows flushing the file covers its entry, so nothing to do.
bool SyncEntry(const std::string& path, int& err);

// Makes a file the logger has just opened readable by its owner alone (the
// log names every quarantined path); on Windows the log folder's inherited
// access list decides.
void RestrictToOwner(std::FILE* file);

// Lets the logger close its file when the program's directory moves, so
// that the old directory can be removed at once (Windows keeps open files).
void ReleaseLogFile();

}  // namespace oru::detail
