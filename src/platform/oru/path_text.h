// Path text handling shared by the directory and file objects. The text
// functions are plain C++ for either syntax (path_text.cpp), so that the
// Windows rules are built and tested on Linux too; the native syntax and
// what depends on the process (current directory) are in dir_com_*.cpp.
#pragma once

#include <cstddef>
#include <string>

#include "platform/export.h"

namespace oru::detail {

// The syntax a text follows: '/' alone, or '\\' and '/' with drive and
// share roots (windows_path.h) and ASCII case ignored.
enum class PathStyle { posix, windows };
// This platform's.
ORU_API PathStyle NativeStyle();

ORU_API bool IsSeparator(char c, PathStyle style = NativeStyle());
ORU_API char PreferredSeparator(PathStyle style = NativeStyle());
// Length of the root prefix ("/", "C:\", "\\server\share\"); 0 when relative.
ORU_API std::size_t RootLength(const std::string& path, PathStyle style = NativeStyle());
// "C:x" is relative to drive C's current directory, yet must not be joined
// onto another directory.
ORU_API bool IsAbsolute(const std::string& path, PathStyle style = NativeStyle());
// Whether two characters of a path name the same thing: ASCII case is
// ignored on Windows, nothing is on Linux.
ORU_API bool SamePathChar(char a, char b, PathStyle style = NativeStyle());

// The process.
std::string CurrentDirectory();
// The directory of the running program's executable; empty if unknown.
std::string ProgramDirectory();
// Absolute form with "." and ".." resolved on the text; relative paths are
// taken from the current directory, the empty path is the current directory.
std::string MakeAbsolute(const std::string& path);

// Pure text.
// Everything before the last separator, keeping a root's separator; empty
// without a separator.
ORU_API std::string DirPart(const std::string& path, PathStyle style = NativeStyle());
// The last component, trailing separators ignored; empty for a bare root.
ORU_API std::string LastComponent(const std::string& path, PathStyle style = NativeStyle());
// What `path` names when read from the folder `dir`: a relative `path`
// inside it, an absolute one itself. (oru::JoinPath, by contrast, puts an
// entry's name under its folder.)
ORU_API std::string ResolveAgainst(const std::string& dir, const std::string& path, PathStyle style = NativeStyle());
// Collapses repeated separators and resolves "." and ".." (which stop at the
// root); separators become the preferred one, no trailing separator but the
// root's.
ORU_API std::string NormalizeLexically(const std::string& path, PathStyle style = NativeStyle());
// Drops trailing separators, never those of the root.
ORU_API std::string StripTrailingSeparators(const std::string& path, PathStyle style = NativeStyle());
// Whether the absolute, normal `path` is `root` (likewise) or lies under
// it, characters compared as the style does (SamePathChar).
ORU_API bool IsWithin(const std::string& path, const std::string& root, PathStyle style = NativeStyle());

}  // namespace oru::detail
