#include "files/file_removal.h"

#include <cstdint>

#include "files/file_handle_closer.h"
#include "platform/oru/file_com.h"
#include "platform/oru/file_system.h"
#include "platform/oru/tool_util.h"
#include "platform/oru/win_redirect.h"
#include "platform/winops/win_ops.h"

namespace sv_files {

namespace {

const std::uint32_t kBlockingAttributes = winops::kAttrReadOnly | winops::kAttrHidden | winops::kAttrSystem;
const char kRemoveFailed[] = "RemoveFile Fail : ";

}  // namespace

void ClearBlockingAttributes(const std::string& path) {
  // A 32-bit agent must change the file the console named, not its
  // SysWOW64 twin.
  oru::CWinRedirect noRedirect;
  winops::IWinOps& ops = winops::WinOps();
  std::uint32_t attributes = 0;
  if (!ops.GetFileAttributes(path, attributes)) return;
  const std::uint32_t cleared = attributes & ~kBlockingAttributes;
  if (cleared != attributes) (void)ops.SetFileAttributes(path, cleared);
}

oru::Status RemoveOnce(const std::string& path) {
  int code = 0;
  int lastError = 0;
  {
    oru::CFileCom file(path);
    if (file.remove()) return oru::Status();
    code = file.getError();
    lastError = winops::WinOps().GetLastError();
  }
  // Closing the file object may have changed it.
  winops::WinOps().SetLastError(lastError);
  return oru::Status::Failure(kRemoveFailed, code);
}

oru::Status RemoveWithRetries(const std::string& path, bool retry, bool releaseHandles) {
  ClearBlockingAttributes(path);
  if (!retry) return RemoveOnce(path);
  const auto removed = [](const oru::Status& s) { return s.ok(); };
  return RetryWhileBlocked(
      path, releaseHandles, [&] { return RemoveOnce(path); }, removed, removed);
}

oru::Status RemoveOpenedWithRetries(OpenedFile& source, oru::FsRemoval* removal) {
  oru::IFileSystem& fs = oru::FileSystem();
  bool cleared = false;
  // Failure shows in the deletion attempt that follows.
  if (fs.ClearBlockingAttributes(source.file, cleared) == 0 && cleared) {
    // Our own change is no change by others: the file is taken as it is
    // now, provided its size and content time are as they were.
    oru::FsInfo now;
    if (fs.InfoOf(source.file, now) == 0 && now.UnwrittenSince(source.seen)) source.seen = now;
  }
  const auto attempt = [&] {
    const int code = fs.RemoveOpenedFile(source.at.dir, source.at.name, source.file, source.seen, removal);
    return code == 0 ? oru::Status() : oru::Status::Failure(kRemoveFailed, code);
  };
  // A change, or a file system without room, does not pass with a pause.
  const auto final = [&](const oru::Status& s) {
    return s.ok() || s.sysError() == fs.ChangedCode() || fs.IsNoSpace(s.sysError());
  };
  return RetryWhileBlocked(oru::JoinPath(source.at.dir.path(), source.at.name), true, attempt, final,
                           [](const oru::Status& s) { return s.ok(); });
}

}  // namespace sv_files
