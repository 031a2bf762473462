#include "platform/windows_api.h"

#include "platform/oru/fault_seam.h"
#include "platform/oru/file_util.h"
#include "platform/oru/fs_entry.h"
#include "platform/oru/sys_error.h"

namespace oru {

namespace detail {

void RestrictToOwner(std::FILE*) {}

namespace {
// FILETIME counts 100 ns steps from 1601; the Unix epoch is this many later.
constexpr std::int64_t kEpochDelta100ns = 116444736000000000LL;
}  // namespace

EntryKind QueryEntry(const std::string& path, std::int64_t* mtime) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (path.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return EntryKind::None;
  }
  int refused = 0;
  if (Fenced(path, refused)) return EntryKind::None;
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return EntryKind::None;
  if (mtime != nullptr) {
    const std::int64_t ticks =
        (static_cast<std::int64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
        data.ftLastWriteTime.dwLowDateTime;
    *mtime = (ticks - kEpochDelta100ns) / 10000000;
  }
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return EntryKind::Directory;
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) return EntryKind::Other;
  return EntryKind::File;
}

}  // namespace detail

bool CFileUtil::RemoveFile(const std::string& path) {
  int err = 0;
  if (detail::Fenced(path, err)) return false;
  if (detail::Injected(CFaultSeam::OpRemove, err)) return false;
  return DeleteFileA(path.c_str()) != FALSE;
}

namespace detail {

bool SyncEntry(const std::string&, int&) { return true; }

}  // namespace detail

bool CFileUtil::RenameOver(const std::string& from, const std::string& to, int& err) {
  if (detail::Fenced(from, err) || detail::Fenced(to, err)) return false;
  if (detail::Injected(CFaultSeam::OpRename, err)) return false;
  // Write-through: the call returns only once the move is on the disk.
  if (!MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    err = static_cast<int>(GetLastError());
    return false;
  }
  return true;
}

}  // namespace oru
