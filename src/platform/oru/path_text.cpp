/*
 * Works on paths as text, in POSIX or Windows style, without asking the file system. RootLength
 * gives the prefix that stripping, splitting and normalising keep as a unit. IsWithin compares
 * characters only, so both of its paths need to be absolute and normalised first: "/a/b/../c"
 * would otherwise count as inside "/a/b".
 */
#include "platform/oru/path_text.h"

#include <vector>

#include "platform/oru/windows_path.h"

namespace oru::detail {

bool IsSeparator(char c, PathStyle style) { return c == '/' || (style == PathStyle::windows && c == '\\'); }

char PreferredSeparator(PathStyle style) { return style == PathStyle::windows ? '\\' : '/'; }

std::size_t RootLength(const std::string& path, PathStyle style) {
  if (style == PathStyle::windows) return ParseWindowsRoot(path).length;
  return !path.empty() && path[0] == '/' ? 1 : 0;
}

bool IsAbsolute(const std::string& path, PathStyle style) {
  // Every root kind other than Relative counts, so ResolveAgainst returns such a path without
  // joining it to the folder.
  if (style == PathStyle::windows) return ParseWindowsRoot(path).kind != WindowsRoot::Relative;
  return RootLength(path, style) > 0;
}

bool SamePathChar(char a, char b, PathStyle style) {
  if (style == PathStyle::posix) return a == b;
  if (IsSeparator(a, style) && IsSeparator(b, style)) return true;
  // Folds only A to Z, so names that differ in the case of other letters count as different.
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return lower(a) == lower(b);
}

std::string StripTrailingSeparators(const std::string& path, PathStyle style) {
  const std::size_t root = RootLength(path, style);
  std::size_t end = path.size();
  while (end > root && IsSeparator(path[end - 1], style)) --end;
  return path.substr(0, end);
}

// "/a/b" gives "/a", "/a" gives the root "/", and "a" gives an empty string. A trailing separator
// is not stripped first: "/a/b/" gives "/a/b".
std::string DirPart(const std::string& path, PathStyle style) {
  std::size_t i = path.size();
  while (i > 0 && !IsSeparator(path[i - 1], style)) --i;
  if (i == 0) return std::string();
  const std::size_t sep = i - 1;
  const std::size_t root = RootLength(path, style);
  if (sep < root) return path.substr(0, root);
  return path.substr(0, sep);
}

// "/a/b/" gives "b"; a bare root gives an empty string.
std::string LastComponent(const std::string& path, PathStyle style) {
  const std::string stripped = StripTrailingSeparators(path, style);
  const std::size_t root = RootLength(stripped, style);
  std::size_t i = stripped.size();
  while (i > root && !IsSeparator(stripped[i - 1], style)) --i;
  return stripped.substr(i);
}

std::string ResolveAgainst(const std::string& dir, const std::string& path, PathStyle style) {
  if (path.empty()) return dir;
  if (dir.empty() || IsAbsolute(path, style)) return path;
  if (IsSeparator(dir.back(), style)) return dir + path;
  return dir + PreferredSeparator(style) + path;
}

std::string NormalizeLexically(const std::string& path, PathStyle style) {
  const std::size_t rootLen = RootLength(path, style);
  std::string root = path.substr(0, rootLen);
  for (char& c : root) {
    if (IsSeparator(c, style)) c = PreferredSeparator(style);
  }

  std::vector<std::string> parts;
  std::size_t pos = rootLen;
  // At pos == size the part is empty and skipped; pos then passes the size and the loop ends.
  while (pos <= path.size()) {
    std::size_t end = pos;
    while (end < path.size() && !IsSeparator(path[end], style)) ++end;
    std::string part = path.substr(pos, end - pos);
    if (part.empty() || part == ".") {
      // Nothing: repeated separators and "." name the same place.
    } else if (part == "..") {
      // A ".." removes the part before it, unless that is a ".." kept earlier: "a/../../b" becomes
      // "../b", while "/../a" becomes "/a".
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (rootLen == 0) {
        parts.push_back(part);  // a relative path may climb above its start
      }                         // above a root there is only the root
    } else {
      parts.push_back(std::move(part));
    }
    pos = end + 1;
  }

  std::string out = root;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += PreferredSeparator(style);
    out += parts[i];
  }
  // "a/.." leaves no parts, and an empty string would not name the current folder.
  if (out.empty()) out = ".";
  return out;
}

bool IsWithin(const std::string& path, const std::string& root, PathStyle style) {
  if (root.empty() || path.size() < root.size()) return false;
  for (std::size_t i = 0; i < root.size(); ++i) {
    if (!SamePathChar(path[i], root[i], style)) return false;
  }
  if (path.size() == root.size()) return true;
  // "/a/bc" is not inside "/a/b"; every path is inside a bare root "/".
  return IsSeparator(root.back(), style) || IsSeparator(path[root.size()], style);
}

}  // namespace oru::detail
