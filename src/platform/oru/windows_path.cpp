/*
 * Reads Windows paths as text alone, without asking the file system. ParseWindowsRoot finds the
 * kind and length of the root, and the other functions that take a whole path build on its answer:
 * WithoutLongPrefix swaps the root's text, ParseWindowsPath splits what follows it, and
 * SplitWindowsParent rejoins all but the last component. Plain roots of drives and shares end in a
 * backslash, which the joining functions rely on to avoid doubling it.
 */
#include "platform/oru/windows_path.h"

namespace oru::detail {

namespace {

bool IsSlash(char c) { return c == '\\' || c == '/'; }
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Where the component that starts at `from` ends.
std::size_t ComponentEnd(const std::string& s, std::size_t from) {
  while (from < s.size() && !IsSlash(s[from])) ++from;
  return from;
}

// A backslash in `prefix` matches either separator, so "//?/C:/a" is read as a long form too.
bool StartsWithPrefix(const std::string& s, const char* prefix) {
  for (std::size_t i = 0; prefix[i] != '\0'; ++i) {
    if (i >= s.size()) return false;
    const bool same = prefix[i] == '\\' ? IsSlash(s[i]) : s[i] == prefix[i];
    if (!same) return false;
  }
  return true;
}

WindowsRoot Refused(const std::string& path) {
  WindowsRoot root;
  root.kind = WindowsRoot::Refused;
  root.length = path.size();
  return root;
}

// "\\server\share" from `at` (just after the two leading separators).
WindowsRoot ParseShare(const std::string& path, std::size_t at) {
  const std::size_t serverEnd = ComponentEnd(path, at);
  if (serverEnd == at || serverEnd == path.size()) return Refused(path);
  const std::string server = path.substr(at, serverEnd - at);
  // ParseWindowsRoot handles "\\?\" and "\\.\" before it comes here, so this catches such a name
  // after "\\?\UNC\".
  if (server == "?" || server == ".") return Refused(path);
  const std::size_t shareEnd = ComponentEnd(path, serverEnd + 1);
  if (shareEnd == serverEnd + 1) return Refused(path);
  WindowsRoot root;
  root.kind = WindowsRoot::Share;
  // The separator after the share belongs to the root if present: "\\server\share\a" gives 15,
  // "\\server\share" gives 14, and both get the same plain form.
  root.length = shareEnd < path.size() ? shareEnd + 1 : shareEnd;
  root.plain = "\\\\" + server + "\\" + path.substr(serverEnd + 1, shareEnd - serverEnd - 1) + "\\";
  return root;
}

// What follows "\\?\": a drive's or a share's long form, nothing else.
WindowsRoot ParseLong(const std::string& path) {
  constexpr std::size_t kAt = 4;
  // "\\?\C:\a" gives length 7 and plain "C:\"; without the separator after the colon it falls
  // through and is refused.
  if (path.size() >= kAt + 3 && IsLetter(path[kAt]) && path[kAt + 1] == ':' && IsSlash(path[kAt + 2])) {
    WindowsRoot root;
    root.kind = WindowsRoot::Drive;
    root.length = kAt + 3;
    root.plain = path.substr(kAt, 2) + "\\";
    root.longForm = true;
    return root;
  }
  if (!StartsWithPrefix(path, "\\\\?\\UNC\\")) return Refused(path);
  WindowsRoot root = ParseShare(path, kAt + 4);
  root.longForm = root.kind == WindowsRoot::Share;
  return root;
}

}  // namespace

WindowsRoot ParseWindowsRoot(const std::string& path) {
  WindowsRoot root;
  const std::size_t n = path.size();
  if (n >= 2 && path[1] == ':') {
    if (!IsLetter(path[0])) return Refused(path);
    if (n >= 3 && IsSlash(path[2])) {
      root.kind = WindowsRoot::Drive;
      root.length = 3;
      root.plain = path.substr(0, 2) + "\\";
    } else {
      root.kind = WindowsRoot::DriveRelative;
    }
    return root;
  }
  // Must precede the share test below, which would take "?" for a server and refuse every long
  // form.
  if (StartsWithPrefix(path, "\\\\?\\")) return ParseLong(path);
  // "\\.\" (devices) and "\??\" (the object manager's names, which Win32
  // passes through unchanged) reach beyond the file systems.
  if (StartsWithPrefix(path, "\\\\.\\") || StartsWithPrefix(path, "\\??\\")) return Refused(path);
  if (n >= 2 && IsSlash(path[0]) && IsSlash(path[1])) return ParseShare(path, 2);
  if (n >= 1 && IsSlash(path[0])) {
    root.kind = WindowsRoot::CurrentDrive;
    root.length = 1;
    root.plain = "\\";
  }
  return root;
}

std::string WithoutLongPrefix(const std::string& path) {
  const WindowsRoot root = ParseWindowsRoot(path);
  if (!root.longForm) return path;
  // "\\?\UNC\server\share\a" has a root of 21 characters, so "\\server\share\" is joined to "a";
  // the rest is copied without resolving "." or "..".
  return root.plain + path.substr(root.length);
}

// "C:\a\.\b\..\c" gives "C:\" with a and c. After a false return `root` and `parts` may already
// have been changed.
bool ParseWindowsPath(const std::string& path, std::string& root, std::vector<std::string>& parts) {
  const WindowsRoot parsed = ParseWindowsRoot(path);
  if (parsed.kind != WindowsRoot::Drive && parsed.kind != WindowsRoot::Share) return false;
  root = parsed.plain;
  parts.clear();
  std::size_t pos = parsed.length;
  while (pos < path.size()) {
    const std::size_t end = ComponentEnd(path, pos);
    std::string part = path.substr(pos, end - pos);
    pos = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // At the root ".." has nothing to remove and is dropped: "C:\..\a" gives just a.
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    // Checked as each component is met, so "C:\a:s\..\b" fails although ".." would have removed
    // the stream.
    if (part.find(':') != std::string::npos) return false;
    parts.push_back(std::move(part));
  }
  return true;
}

std::string WindowsPathOf(const std::string& root, const std::vector<std::string>& parts) {
  std::string out = root;
  for (const std::string& part : parts) out = WindowsEntryPath(out, part);
  return out;
}

std::string WindowsEntryPath(const std::string& dir, const std::string& name) {
  if (!dir.empty() && dir.back() == '\\') return dir + name;
  return dir + "\\" + name;
}

bool ValidWindowsName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name) {
    // A NUL would end the name early for calls that take C strings.
    if (c == '\\' || c == '/' || c == ':' || c == '\0') return false;
  }
  return true;
}

bool SplitWindowsParent(const std::string& path, std::string& parent, std::string& name) {
  std::string root;
  std::vector<std::string> parts;
  // A path that resolves to its root, such as "C:\" or "C:\a\..", has no last component, and the
  // outputs stay untouched.
  if (!ParseWindowsPath(path, root, parts) || parts.empty()) return false;
  name = parts.back();
  parts.pop_back();
  parent = WindowsPathOf(root, parts);
  return true;
}

}  // namespace oru::detail
