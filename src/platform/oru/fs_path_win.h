// Paths of the Windows file-system seam that need the system: the code
// page's conversions, the \\?\\ form of the walk's first open (no MAX_PATH,
// names taken as they are) and the path of what a handle has open. The
// text rules are in windows_path.h. Every later step goes by handle
// (nt_file_win.h); these texts never drive one.
#pragma once

#include "platform/windows_api.h"

#include <cstddef>
#include <string>

namespace oru::winfs {

bool Wide(const std::string& text, std::wstring& out);
// The narrow form of a name, only when it converts back exactly: a
// best-fit stand-in could name another file.
bool Narrow(const wchar_t* text, std::size_t len, std::string& out);
// The \\?\\ form of a plain absolute path.
int LongPath(const std::string& plain, std::wstring& out);
// The plain path of what a handle has open (a followed link's target), for
// messages and the path fence only.
int FinalPath(HANDLE h, std::string& plain);

}  // namespace oru::winfs
