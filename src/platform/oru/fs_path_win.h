// Paths of the Windows file-system seam that need the system: the code
// page's conversions, the \\?\\ form of the walk's first open (no MAX_PATH,
// names taken as they are) and the path of what a handle has open. The
// text rules are in windows_path.h. Every later step goes by handle
// (nt_file_win.h); these texts never drive one.
#pragma once

#include "platform/windows_api.h"

#include <cstddef>
#include <string>

#include "platform/oru/file_system.h"

namespace oru::winfs {

bool Wide(const std::string& text, std::wstring& out);
// The narrow form of a name, only when it converts back exactly: a
// best-fit stand-in could name another file.
bool Narrow(const wchar_t* text, std::size_t len, std::string& out);
// The plain path of the entry `name` of `dir`, for its handle's messages
// and the path fence; the calls themselves go by `dir`'s handle. 0, or why
// there is no such entry to ask for.
int EntryName(const CFsHandle& dir, const std::string& name, std::string& plain);
// The \\?\\ form of a plain absolute path.
int LongPath(const std::string& plain, std::wstring& out);
// The plain path of what a handle has open (a followed link's target), for
// messages and the path fence only.
int FinalPath(HANDLE h, std::string& plain);

}  // namespace oru::winfs
