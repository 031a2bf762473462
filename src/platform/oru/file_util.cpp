/*
 * Answers simple questions about paths and makes, removes and renames entries through the shared
 * Env(). Failures come back as false or as EntryKind::None. QueryEntry, RemoveFile and RenameOver
 * also leave the code as the last system error.
 */
#include "platform/oru/file_util.h"

#include "platform/oru/env.h"
#include "platform/oru/fs_entry.h"
#include "platform/oru/path_text.h"
#include "platform/oru/sys_error.h"

namespace oru {

namespace detail {

EntryKind QueryEntry(const std::string& path, std::int64_t* mtime) {
  if (path.empty()) {
    SetLastSystemError(ErrNotFound());
    return EntryKind::None;
  }
  FsInfo info;
  if (const int err = Env().InfoOfPath(path, true, info)) {
    SetLastSystemError(err);
    return EntryKind::None;
  }
  // Division truncates toward zero, so a time before 1970 with a fraction needs one less:
  // -1500000000 ns gives -1, then -2.
  if (mtime != nullptr) {
    // Whole seconds, rounded down as the system's own seconds field is.
    const std::int64_t ns = info.mtimeNs;
    *mtime = ns / 1000000000 - (ns % 1000000000 < 0 ? 1 : 0);
  }
  switch (info.kind) {
    case FsInfo::File:
      return EntryKind::File;
    case FsInfo::Directory:
      return EntryKind::Directory;
    default:
      return EntryKind::Other;
  }
}

}  // namespace detail

bool CDirUtil::IsDir(const std::string& path) {
  return !path.empty() && detail::QueryEntry(path) == detail::EntryKind::Directory;
}

bool CDirUtil::MakeDirPath(const std::string& path) {
  if (path.empty()) return false;
  int err = 0;
  return detail::MakePath(detail::MakeAbsolute(path), err);
}

bool CFileUtil::IsFile(const std::string& path) {
  return !path.empty() && detail::QueryEntry(path) == detail::EntryKind::File;
}

bool CFileUtil::RemoveFile(const std::string& path) {
  if (const int err = Env().RemovePath(path)) {
    detail::SetLastSystemError(err);
    return false;
  }
  return true;
}

// The new name counts as done only once its parent folder is synced, so false can also mean that
// the rename took place but the sync failed.
bool CFileUtil::RenameOver(const std::string& from, const std::string& to, int& err) {
  IEnv& env = Env();
  err = env.RenamePath(from, to);
  if (err == 0) err = env.SyncParentOf(to);
  if (err == 0) return true;
  detail::SetLastSystemError(err);
  return false;
}

}  // namespace oru
