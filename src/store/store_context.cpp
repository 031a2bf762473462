#include "platform/oru/file_info.h"
#include "store/sorvane_private.h"

bool CSorvanePrivate::EnsureDbOpen() { return m_quaraDb.IsOpen() || m_quaraDb.Open(m_strDbPath); }

std::string CSorvanePrivate::StoreDirOf(int kind) const {
  if (kind == 0) return m_strQuaraDir;
  if (kind == 1) return m_strQuaraHexDir;
  return std::string();
}

bool CSorvanePrivate::GetQuaraRecordRowidAndType(const std::string& path, const std::string& checksum,
                                                 std::int64_t& rowid, int& kind) {
  if (!EnsureDbOpen()) return false;
  return m_quaraDb.GetRowidAndTypeByPathMd5(path, checksum, rowid, kind);
}

bool CSorvanePrivate::IsInsideStore(const std::string& path) const {
  // What the system would open: the text up to a NUL.
  const std::string named = path.substr(0, path.find('\0'));
  return oru::CFileInfo::IsWithin(named, oru::CFileInfo(m_strQuaraDir).GetParentDir());
}

bool CSorvanePrivate::IsPlainStoredName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of(std::string("/\\:\0", 4)) == std::string::npos;
}
