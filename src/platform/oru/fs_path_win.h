// Paths of the Windows file-system seam. Handles keep the plain form
// ("C:\\a\\b", "\\\\server\\share\\a"), which the path fence and messages
// understand; the walk's first open gets the \\?\\ form, which has no
// MAX_PATH and takes names as they are. Every later step goes by handle
// (nt_file_win.h); these texts never drive one.
#pragma once

#include "platform/windows_api.h"

#include <cstddef>
#include <string>
#include <vector>

namespace oru::winfs {

bool Wide(const std::string& text, std::wstring& out);
// The narrow form of a name, only when it converts back exactly: a
// best-fit stand-in could name another file.
bool Narrow(const wchar_t* text, std::size_t len, std::string& out);
// The root ("C:\\", "\\\\server\\share\\") and the components of an absolute
// path, '/' or '\\' separated, a \\?\\ prefix taken off, "." and ".." resolved
// on the text as Win32 does. False for anything but a drive or UNC path, and
// for a component naming a stream (':').
bool Parse(const std::string& in, std::string& root, std::vector<std::string>& parts);
std::string Join(const std::string& dir, const std::string& name);
// One component: nothing that climbs, descends or names a stream.
bool ValidName(const std::string& name);
// The \\?\\ form of a plain absolute path.
int LongPath(const std::string& plain, std::wstring& out);
// The plain path of what a handle has open (a followed link's target), for
// messages and the path fence only.
int FinalPath(HANDLE h, std::string& plain);

}  // namespace oru::winfs
