#include "platform/oru/path_text.h"

#include <vector>

namespace oru::detail {

std::string StripTrailingSeparators(const std::string& path) {
  const std::size_t root = RootLength(path);
  std::size_t end = path.size();
  while (end > root && IsSeparator(path[end - 1])) --end;
  return path.substr(0, end);
}

std::string DirPart(const std::string& path) {
  std::size_t i = path.size();
  while (i > 0 && !IsSeparator(path[i - 1])) --i;
  if (i == 0) return std::string();
  const std::size_t sep = i - 1;
  const std::size_t root = RootLength(path);
  if (sep < root) return path.substr(0, root);
  return path.substr(0, sep);
}

std::string LastComponent(const std::string& path) {
  const std::string stripped = StripTrailingSeparators(path);
  const std::size_t root = RootLength(stripped);
  std::size_t i = stripped.size();
  while (i > root && !IsSeparator(stripped[i - 1])) --i;
  return stripped.substr(i);
}

std::string JoinPath(const std::string& dir, const std::string& name) {
  if (name.empty()) return dir;
  if (dir.empty() || IsAbsolute(name)) return name;
  if (IsSeparator(dir.back())) return dir + name;
  return dir + NativeSeparator() + name;
}

std::string NormalizeLexically(const std::string& path) {
  const std::size_t rootLen = RootLength(path);
  std::string root = path.substr(0, rootLen);
  for (char& c : root) {
    if (IsSeparator(c)) c = NativeSeparator();
  }

  std::vector<std::string> parts;
  std::size_t pos = rootLen;
  while (pos <= path.size()) {
    std::size_t end = pos;
    while (end < path.size() && !IsSeparator(path[end])) ++end;
    std::string part = path.substr(pos, end - pos);
    if (part.empty() || part == ".") {
      // Nothing: repeated separators and "." name the same place.
    } else if (part == "..") {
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
    if (i > 0) out += NativeSeparator();
    out += parts[i];
  }
  if (out.empty()) out = ".";
  return out;
}

bool IsWithin(const std::string& path, const std::string& root) {
  if (root.empty() || path.size() < root.size()) return false;
  for (std::size_t i = 0; i < root.size(); ++i) {
    if (!SamePathChar(path[i], root[i])) return false;
  }
  if (path.size() == root.size()) return true;
  // "/a/bc" is not inside "/a/b"; every path is inside a bare root "/".
  return IsSeparator(root.back()) || IsSeparator(path[root.size()]);
}

}  // namespace oru::detail
