// File-system steps shared by the directory and file objects, all through
// Env(), where tests' wrappers see them. The logger's own folder is no work
// of the module's and goes to the platform's Env itself.
#pragma once

#include <cstdint>
#include <string>

namespace oru::detail {

enum class EntryKind { None, File, Directory, Other };

// What lies at `path` (links followed); `mtime`, when given, receives the
// modification time in seconds since 1970. None sets the last error.
EntryKind QueryEntry(const std::string& path, std::int64_t* mtime = nullptr);

// `path` (absolute) and every missing parent; each level created is one
// folder made through Env().
bool MakePath(const std::string& path, int& err);

// Lets the logger close its file when the program's directory moves, so
// that the old directory can be removed at once (Windows keeps open files).
void ReleaseLogFile();

}  // namespace oru::detail
