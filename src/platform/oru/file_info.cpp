/*
 * Answers questions about a path from its text or from a fresh look-up. Nothing is cached, so two
 * answers can differ when the disk changes between the calls. The text is kept as given and made
 * absolute only where a call needs it.
 */
#include "platform/oru/file_info.h"

#include "platform/oru/fs_entry.h"
#include "platform/oru/path_text.h"

namespace oru {

CFileInfo::CFileInfo(const std::string& path) : m_strPath(path) {}

bool CFileInfo::exists() const { return exists(m_strPath); }

bool CFileInfo::exists(const std::string& path) {
  return !path.empty() && detail::QueryEntry(path) != detail::EntryKind::None;
}

bool CFileInfo::isFile() const {
  return !m_strPath.empty() && detail::QueryEntry(m_strPath) == detail::EntryKind::File;
}

std::string CFileInfo::fileName() const { return detail::LastComponent(m_strPath); }

std::string CFileInfo::absoluteFilePath() const { return detail::MakeAbsolute(m_strPath); }

std::string CFileInfo::GetParentDir() const { return detail::DirPart(absoluteFilePath()); }

std::string CFileInfo::absolutePath() const {
  const std::string abs = absoluteFilePath();
  // Callers hand directory texts here; only an existing non-directory is
  // answered with the directory that holds it.
  const detail::EntryKind kind = detail::QueryEntry(abs);
  // For an existing file /a/b.txt the answer is /a; a missing /a/c comes back as /a/c.
  if (kind == detail::EntryKind::Directory || kind == detail::EntryKind::None) return abs;
  return detail::DirPart(abs);
}

CTimeUtil CFileInfo::GetFileModifyTime() const {
  std::int64_t mtime = 0;
  if (m_strPath.empty() || detail::QueryEntry(m_strPath, &mtime) == detail::EntryKind::None) {
    // A missing entry gives time 0, the same as an entry really stamped 0.
    return CTimeUtil(0);
  }
  return CTimeUtil(mtime);
}

bool CFileInfo::IsWithin(const std::string& path, const std::string& dir) {
  // Tested first because an empty text made absolute would become the current directory.
  if (path.empty() || dir.empty()) return false;
  return detail::IsWithin(detail::MakeAbsolute(path), detail::MakeAbsolute(dir));
}

}  // namespace oru
