// Path text handling shared by the directory and file objects. The text
// functions live in path_text.cpp; the few that depend on the platform's
// path syntax or on the process (current directory) are in dir_com_*.cpp.
#pragma once

#include <cstddef>
#include <string>

namespace oru::detail {

// Platform syntax.
bool IsSeparator(char c);
char NativeSeparator();
// Length of the root prefix ("/", "C:\", "\\server\share\"); 0 when relative.
std::size_t RootLength(const std::string& path);
bool IsAbsolute(const std::string& path);
// Whether two characters of a path name the same thing: ASCII case is
// ignored on Windows, nothing is on Linux.
bool SamePathChar(char a, char b);
std::string CurrentDirectory();
// The directory of the running program's executable; empty if unknown.
std::string ProgramDirectory();
// Absolute form with "." and ".." resolved on the text; relative paths are
// taken from the current directory, the empty path is the current directory.
std::string MakeAbsolute(const std::string& path);

// Pure text.
// Everything before the last separator, keeping a root's separator; empty
// without a separator.
std::string DirPart(const std::string& path);
// The last component, trailing separators ignored; empty for a bare root.
std::string LastComponent(const std::string& path);
// `name` inside `dir`; an absolute `name` stands for itself.
std::string JoinPath(const std::string& dir, const std::string& name);
// Collapses repeated separators and resolves "." and ".." (which stop at the
// root); separators become the native one, no trailing separator but the
// root's.
std::string NormalizeLexically(const std::string& path);
// Drops trailing separators, never those of the root.
std::string StripTrailingSeparators(const std::string& path);
// Whether the absolute, normal `path` is `root` (likewise) or lies under
// it, characters compared as the platform does (SamePathChar).
bool IsWithin(const std::string& path, const std::string& root);

}  // namespace oru::detail
