/*
 * Answers questions about an open entry from its handle and changes its attributes the same way.
 * Describe gathers kind, identity, size, times and security into one FsInfo, taking its time from
 * UnixNanos. RenameOverReadOnly builds on SetAttributes to retry a rename that has already failed
 * once, with the target's read-only attribute out of the way. Failures come back as error codes, 0
 * meaning success.
 */
#include "platform/oru/fs_attributes_win.h"

#include <cstring>

#include "platform/oru/fs_security_win.h"
#include "platform/oru/nt_file_win.h"
#include "platform/oru/permission_word_win.h"

namespace oru::winfs {

int TagInfo(HANDLE h, FILE_ATTRIBUTE_TAG_INFO& tag) {
  if (!GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag)) return LastError();
  return 0;
}

bool IsReparse(const FILE_ATTRIBUTE_TAG_INFO& tag, HANDLE dir, const std::string& name) {
  if ((tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return true;
  DWORD attributes = 0;
  // A failed look by name counts as no link, so the answer then rests on the handle's tag alone.
  return AttributesAt(dir, name, attributes) == 0 && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

int SetAttributes(HANDLE h, DWORD attrs) {
  FILE_BASIC_INFO basic;
  std::memset(&basic, 0, sizeof basic);  // zero times: left as they are
  basic.FileAttributes = detail::SettableAttributes(attrs);
  if (!SetFileInformationByHandle(h, FileBasicInfo, &basic, sizeof basic)) return LastError();
  return 0;
}

std::int64_t UnixNanos(const FILETIME& time) {
  // FILETIME counts 100 ns steps from 1601; the Unix epoch is this many later.
  constexpr std::int64_t kEpochDelta100ns = 116444736000000000LL;
  const std::int64_t ticks =
      static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
  // 116444736010000000 ticks leave 10000000 after the subtraction, which times 100 is 1000000000
  // ns, one second past the epoch.
  return (ticks - kEpochDelta100ns) * 100;
}

int Describe(HANDLE h, FsInfo& info) {
  BY_HANDLE_FILE_INFORMATION data;
  if (!GetFileInformationByHandle(h, &data)) return LastError();
  // Filled apart and copied at the end, so a failed query leaves `info` untouched.
  FsInfo out;
  const DWORD attrs = data.dwFileAttributes;
  // Tested before the directory bit, because a junction or directory link carries both.
  if ((attrs & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    out.kind = FsInfo::Link;
  } else if ((attrs & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    out.kind = FsInfo::Directory;
  } else {
    out.kind = GetFileType(h) == FILE_TYPE_DISK ? FsInfo::File : FsInfo::Other;
  }
  out.device = data.dwVolumeSerialNumber;
  // Widened before the shift: moving a 32-bit DWORD by 32 would be undefined.
  out.inode = (static_cast<std::uint64_t>(data.nFileIndexHigh) << 32) | data.nFileIndexLow;
  out.size = static_cast<std::int64_t>((static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
  out.mtimeNs = UnixNanos(data.ftLastWriteTime);
  // The queried structure has no change time, so the last write stands in for it.
  out.ctimeNs = out.mtimeNs;
  out.links = data.nNumberOfLinks;
  out.mode = attrs;
  SecurityOf(h, out.trustedOwner, out.othersCanWrite);
  info = out;
  return 0;
}

int RenameOverReadOnly(HANDLE from, const CFsHandle& toDir, const std::string& to, int firstError) {
  NtOpen how;
  how.access = FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES;
  how.backup = true;
  ScopedHandle target;
  if (OpenAt(H(toDir), to, how, target) != 0) return firstError;
  BY_HANDLE_FILE_INFORMATION before;
  if (!GetFileInformationByHandle(target.get(), &before) || (before.dwFileAttributes & FILE_ATTRIBUTE_READONLY) == 0) {
    return firstError;
  }
  if (SetAttributes(target.get(), before.dwFileAttributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY)) != 0) {
    return firstError;
  }
  // An open target cannot be replaced.
  target.reset();
  const int rc = RenameOpened(from, H(toDir), to, true);
  if (rc == 0) return 0;
  // The handle was closed for the rename, so the name may lead to another file by now; only the
  // same volume and file index get the attribute back.
  BY_HANDLE_FILE_INFORMATION after;
  if (OpenAt(H(toDir), to, how, target) == 0 && GetFileInformationByHandle(target.get(), &after) &&
      after.dwVolumeSerialNumber == before.dwVolumeSerialNumber && after.nFileIndexHigh == before.nFileIndexHigh &&
      after.nFileIndexLow == before.nFileIndexLow) {
    SetAttributes(target.get(), after.dwFileAttributes | FILE_ATTRIBUTE_READONLY);
  }
  return rc;
}

}  // namespace oru::winfs
