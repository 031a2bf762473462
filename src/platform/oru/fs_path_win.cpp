#include "platform/oru/fs_path_win.h"

#include <climits>

#include "platform/oru/string_util.h"
#include "platform/oru/win_handle_win.h"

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

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The root ("C:\", "\\server\share\") and the components of an absolute
// path, '/' or '\' separated, a \\?\ prefix taken off, "." and ".." resolved
// on the text as Win32 does. False for anything but a drive or UNC path, and
// for a component naming a stream (':').
bool Parse(const std::string& in, std::string& root, std::vector<std::string>& parts) {
  std::string s = in;
  for (char& c : s) {
    if (c == '/') c = '\\';
  }
  if (s.compare(0, 8, "\\\\?\\UNC\\") == 0) {
    s = "\\\\" + s.substr(8);
  } else if (s.compare(0, 4, "\\\\?\\") == 0) {
    s = s.substr(4);
  }
  std::size_t pos = 0;
  if (s.size() >= 3 && IsLetter(s[0]) && s[1] == ':' && s[2] == '\\') {
    root = s.substr(0, 3);
    pos = 3;
  } else if (s.size() > 2 && s[0] == '\\' && s[1] == '\\') {
    const std::size_t serverEnd = s.find('\\', 2);
    if (serverEnd == std::string::npos || serverEnd == 2) return false;
    const std::string server = s.substr(2, serverEnd - 2);
    if (server == "?" || server == ".") return false;  // other namespaces
    std::size_t shareEnd = s.find('\\', serverEnd + 1);
    if (shareEnd == std::string::npos) shareEnd = s.size();
    if (shareEnd == serverEnd + 1) return false;
    root = s.substr(0, shareEnd) + "\\";
    pos = shareEnd + 1;
  } else {
    return false;
  }
  parts.clear();
  while (pos < s.size()) {
    std::size_t end = s.find('\\', pos);
    if (end == std::string::npos) end = s.size();
    std::string part = s.substr(pos, end - pos);
    pos = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    if (part.find(':') != std::string::npos) return false;
    parts.push_back(std::move(part));
  }
  return true;
}

std::string Join(const std::string& dir, const std::string& name) {
  if (!dir.empty() && dir.back() == '\\') return dir + name;
  return dir + "\\" + name;
}

// One component: nothing that climbs, descends or names a stream.
bool ValidName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name) {
    if (c == '\\' || c == '/' || c == ':' || c == '\0') return false;
  }
  return true;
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

// The entry `name` of `dir`, plain and long.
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
      if (!Parse(narrow, root, parts)) return ERROR_BAD_PATHNAME;
      plain = root;
      for (std::size_t i = 0; i < parts.size(); ++i) plain = i == 0 ? plain + parts[i] : Join(plain, parts[i]);
      return 0;
    }
    buffer.resize(n + 1);
  }
}

}  // namespace oru::winfs
