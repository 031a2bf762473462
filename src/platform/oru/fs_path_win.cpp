#include "platform/oru/fs_path_win.h"

#include <climits>
#include <vector>

#include "platform/oru/string_util.h"
#include "platform/oru/win_handle_win.h"
#include "platform/oru/windows_path.h"

namespace oru::winfs {

// --- Paths -------------------------------------------------------------------
// Handles keep the plain form ("C:\a\b", "\\server\share\a"), which the
// path fence and messages understand; the calls get the \\?\ form, which
// has no MAX_PATH and takes names as they are (no device names such as CON,
// no trailing dots dropped).

bool Wide(const std::string& text, std::wstring& out) {
  out = CStringUtil::s2ws(text);
  return !out.empty() || text.empty();
}

// The narrow form of a name, only when it converts back exactly: a
// best-fit stand-in could name another file.
bool Narrow(const wchar_t* text, std::size_t len, std::string& out) {
  if (len == 0) {
    out.clear();
    return true;
  }
  if (len > static_cast<std::size_t>(INT_MAX)) return false;
  const int inLen = static_cast<int>(len);
  BOOL lossy = FALSE;
  const int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text, inLen, nullptr, 0, nullptr, &lossy);
  if (n <= 0 || lossy) return false;
  out.assign(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text, inLen, &out[0], n, nullptr, &lossy);
  return !lossy;
}

int EntryName(const CFsHandle& dir, const std::string& name, std::string& plain) {
  if (!dir.valid()) return ERROR_INVALID_HANDLE;
  if (!detail::ValidWindowsName(name)) return ERROR_INVALID_NAME;
  plain = detail::WindowsEntryPath(dir.path(), name);
  return 0;
}

// The \\?\ form of a plain absolute path.
int LongPath(const std::string& plain, std::wstring& out) {
  std::wstring wide;
  if (plain.compare(0, 2, "\\\\") == 0) {
    if (!Wide(plain.substr(2), wide)) return ERROR_NO_UNICODE_TRANSLATION;
    out = L"\\\\?\\UNC\\" + wide;
  } else {
    if (!Wide(plain, wide)) return ERROR_NO_UNICODE_TRANSLATION;
    out = L"\\\\?\\" + wide;
  }
  return 0;
}

// The plain path of what a handle has open (a followed link's target).
int FinalPath(HANDLE h, std::string& plain) {
  std::vector<wchar_t> buffer(MAX_PATH + 1);
  for (;;) {
    const DWORD n = GetFinalPathNameByHandleW(h, buffer.data(), static_cast<DWORD>(buffer.size()),
                                              FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) return LastError();
    if (n < buffer.size()) {
      std::string narrow;
      if (!Narrow(buffer.data(), n, narrow)) return ERROR_NO_UNICODE_TRANSLATION;
      std::string root;
      std::vector<std::string> parts;
      if (!detail::ParseWindowsPath(narrow, root, parts)) return ERROR_BAD_PATHNAME;
      plain = detail::WindowsPathOf(root, parts);
      return 0;
    }
    buffer.resize(n + 1);
  }
}

}  // namespace oru::winfs
