/*
 * Gives the store's operations their database and folders, and the checks on paths and names that
 * keep them out of the wrong files.
 */
#include "store/store_context.h"
#include "platform/oru/file_info.h"

bool sv_store::StoreContext::EnsureDbOpen() { return db.IsOpen() || db.Open(dbPath); }

std::string sv_store::StoreContext::StoreDirOf(CopyKind kind) const {
  if (kind == CopyKind::kOwn) return quaraDir;
  if (kind == CopyKind::kShared) return quaraHexDir;
  return std::string();
}

bool sv_store::StoreContext::GetQuaraRecordRowidAndType(const std::string& path, const std::string& checksum,
                                                        std::int64_t& rowid, int& kind) {
  if (!EnsureDbOpen()) return false;
  return db.GetRowidAndTypeByPathMd5(path, checksum, rowid, kind);
}

bool sv_store::StoreContext::IsInsideStore(const std::string& path) const {
  // What the system would open: the text up to a NUL.
  const std::string named = path.substr(0, path.find('\0'));
  // Measured from the parent of quaraDir, so with /a/store/own as quaraDir, anything under
  // /a/store counts as inside.
  return oru::CFileInfo::IsWithin(named, oru::CFileInfo(quaraDir).GetParentDir());
}

bool sv_store::StoreContext::IsPlainStoredName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  // The explicit length 4 keeps the NUL in the set; without it the literal would end after the
  // colon.
  return name.find_first_of(std::string("/\\:\0", 4)) == std::string::npos;
}
