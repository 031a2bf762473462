// The seam's calls by name on Windows: the A functions, which take the
// names as CFileCom and the other objects by name always took them (the
// system code page, relative names from the current directory).
//
// By name, on the agent's own folders (the store's copies and database, the
// white list, the log), these are sound only because the store's set-up
// refuses to run unless the agent's folder and every folder above it are
// the system's and the agent's alone (install_trust.h): then nobody else
// can rename, replace or re-point a folder on those paths. The folders and
// files the agent makes for itself get a private DACL of their own.
#include "platform/windows_api.h"

#include <cstring>

#include "platform/oru/fs_attributes_win.h"
#include "platform/oru/path_text.h"
#include "platform/oru/permission_word_win.h"
#include "platform/oru/platform_env.h"
#include "platform/oru/win_security.h"

namespace oru::detail {

namespace {

using detail::PrivateAttributes;

int LastError() { return static_cast<int>(GetLastError()); }
std::intptr_t Native(HANDLE h) { return reinterpret_cast<std::intptr_t>(h); }

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

bool IsDots(const char* name) { return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0; }

}  // namespace

int PathFileSystem::OpenPath(const std::string& path, PathAccess access, CFsHandle& file) {
  file.reset();
  DWORD rights = GENERIC_READ;
  DWORD disposition = OPEN_EXISTING;
  switch (access) {
    case PathAccess::Read:
      break;
    case PathAccess::Write:
      rights = GENERIC_WRITE;
      disposition = OPEN_ALWAYS;
      break;
    case PathAccess::ReadWrite:
      rights = GENERIC_READ | GENERIC_WRITE;
      disposition = OPEN_ALWAYS;
      break;
  }
  // Others may keep reading, writing or deleting: the agent must not block
  // the programs whose files it looks at.
  HANDLE h = CreateFileA(path.c_str(), rights, kShareAll, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return LastError();
  // OPEN_ALWAYS leaves ERROR_ALREADY_EXISTS behind on success; not a failure.
  SetLastError(ERROR_SUCCESS);
  file = CFsHandle(Native(h), path);
  return 0;
}

int PathFileSystem::OpenEntry(const std::string& path, CFsHandle& entry) {
  entry.reset();
  // The entry itself, a reparse point included, and a folder as well as a
  // file; the permission calls widen the rights on a handle of their own
  // where they need more.
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT;
  HANDLE h =
      CreateFileA(path.c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING, flags, nullptr);
  if (h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED) {
    h = CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING, flags, nullptr);
  }
  if (h == INVALID_HANDLE_VALUE) return LastError();
  entry = CFsHandle(Native(h), path);
  return 0;
}

int PathFileSystem::InfoOfPath(const std::string& path, bool /*followLink*/, FsInfo& info) {
  info = FsInfo();
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return LastError();
  const DWORD attrs = data.dwFileAttributes;
  if ((attrs & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    info.kind = FsInfo::Directory;
  } else if ((attrs & FILE_ATTRIBUTE_DEVICE) != 0) {
    info.kind = FsInfo::Other;
  } else {
    info.kind = FsInfo::File;
  }
  info.size = static_cast<std::int64_t>((static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
  info.mtimeNs = winfs::UnixNanos(data.ftLastWriteTime);
  info.ctimeNs = info.mtimeNs;
  info.mode = attrs;
  return 0;
}

int PathFileSystem::ListPath(const std::string& path, std::vector<std::string>& names) {
  names.clear();
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA(ResolveAgainst(path, "*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return LastError();
  // FindFirstFile hands over the first entry with the handle.
  do {
    if (!IsDots(data.cFileName)) names.push_back(data.cFileName);
  } while (FindNextFileA(find, &data));
  const int err = LastError();
  FindClose(find);
  return err == ERROR_NO_MORE_FILES ? 0 : err;
}

int PathFileSystem::MakeDirectory(const std::string& path, bool privateToOwner) {
  if (!privateToOwner) return CreateDirectoryA(path.c_str(), nullptr) ? 0 : LastError();
  // The agent's own folders: SYSTEM's, Administrators' and the agent's
  // from their first moment, not whatever the parent would hand down.
  PrivateAttributes attributes;
  if (const int rc = attributes.Init(true)) return rc;
  return CreateDirectoryA(path.c_str(), attributes.get()) ? 0 : LastError();
}

int PathFileSystem::RemovePath(const std::string& path) { return DeleteFileA(path.c_str()) ? 0 : LastError(); }

int PathFileSystem::RenamePath(const std::string& from, const std::string& to) {
  // Write-through: the call returns only once the move is on the disk.
  return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) ? 0 : LastError();
}

int PathFileSystem::SyncParentOf(const std::string&) { return 0; }

int PathFileSystem::SetPermissionWordOfPath(const std::string& path, std::uint32_t word) {
  const DWORD attrs = GetFileAttributesA(path.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES) return LastError();
  std::uint32_t wanted = 0;
  if (!AttributesForWord(attrs, word, wanted)) return 0;
  return SetFileAttributesA(path.c_str(), wanted) ? 0 : LastError();
}

int PathFileSystem::AttributesOfPath(const std::string& path, std::uint32_t& attributes) {
  attributes = 0;
  const DWORD value = GetFileAttributesA(path.c_str());
  if (value == INVALID_FILE_ATTRIBUTES) return LastError();
  attributes = value;
  return 0;
}

int PathFileSystem::SetAttributesOfPath(const std::string& path, std::uint32_t attributes) {
  return SetFileAttributesA(path.c_str(), attributes) ? 0 : LastError();
}

}  // namespace oru::detail
