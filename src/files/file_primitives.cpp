// Deletion, whole-file transfers and error texts of the store. Every file
// access goes through oru::CFileCom; the Windows-shaped calls (attributes,
// message texts, the thread's last error) through winops::WinOps().
#include <algorithm>
#include <cstdint>
#include <string>

#include "files/file_handle_closer.h"
#include "platform/oru/file_com.h"
#include "platform/oru/string_util.h"
#include "platform/oru/tool_util.h"
#include "platform/oru/win_redirect.h"
#include "platform/winops/win_ops.h"
#include "platform/oru/file_system.h"
#include "store/opened_path.h"
#include "store/sorvane_private.h"

namespace {

const std::uint32_t kWriteChunk = 16384;
const std::uint32_t kReadChunk = 16384;
// Long transfers give the rest of the host a moment now and then.
const unsigned kYieldEveryChunks = 50;
const unsigned kYieldMs = 1;

const std::uint32_t kBlockingAttributes = winops::kAttrReadOnly | winops::kAttrHidden | winops::kAttrSystem;

std::uint32_t ChunkOf(std::uint64_t remaining, std::uint32_t chunk) {
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(remaining, chunk));
}

}  // namespace

std::string CSorvanePrivate::GetErrorStr(int code) {
  std::string message;
  std::string out;
  if (winops::WinOps().FormatSystemMessage(code, message)) {
    return oru::CStringUtil::strprintf(out, "%d|%s", code, message.c_str());
  }
  return oru::CStringUtil::strprintf(out, "%d", code);
}

void CSorvanePrivate::CheckFileAttr(const std::string& path) {
  // A 32-bit agent must change the file the console named, not its
  // SysWOW64 twin.
  oru::CWinRedirect noRedirect;
  winops::IWinOps& ops = winops::WinOps();
  std::uint32_t attributes = 0;
  if (!ops.GetFileAttributes(path, attributes)) return;
  const std::uint32_t cleared = attributes & ~kBlockingAttributes;
  // Failure shows in the deletion attempt that follows.
  if (cleared != attributes) (void)ops.SetFileAttributes(path, cleared);
}

bool CSorvanePrivate::RemoveFileHelper(const std::string& path, std::string& err) {
  int code = 0;
  int lastError = 0;
  {
    oru::CFileCom file(path);
    if (file.remove()) return true;
    code = file.getError();
    lastError = winops::WinOps().GetLastError();
  }
  // Callers read the thread's last error after a failed deletion (access
  // denied is told apart from the rest): forming the text must not change it.
  const std::string text = GetErrorStr(code);
  oru::CStringUtil::strprintf(err, "RemoveFile Fail : %s", text.c_str());
  winops::WinOps().SetLastError(lastError);
  return false;
}

bool CSorvanePrivate::RemoveFile(const std::string& path, std::string& err, bool retry, bool releaseHandles) {
  CheckFileAttr(path);
  if (!RemoveFileHelper(path, err)) {
    if (!retry) return false;
    oru::CToolUtil::msleep(kRetryPauseMs);
    if (!RemoveFileHelper(path, err)) {
      // Another process holds the file without delete sharing: close its
      // handles, then try a last time. The helper keeps the last error.
      if (releaseHandles) CFileHandleCloser().CloseFileHandles(path);
      if (!RemoveFileHelper(path, err)) return false;
      // The owner of the closed handles may still be reacting; let it settle
      // before the caller goes on.
      oru::CToolUtil::msleep(kRetryPauseMs);
    }
  }
  err.clear();
  return true;
}

bool CSorvanePrivate::RemoveOpenedFile(sv_store::OpenedFile& source, std::string& err, int& sysError) {
  oru::IFileSystem& fs = oru::FileSystem();
  bool cleared = false;
  // Failure shows in the deletion attempt that follows.
  if (fs.ClearBlockingAttributes(source.file, cleared) == 0 && cleared) {
    // The store's own change is no change by others: the file is taken as
    // it is now, provided its size and content time are as they were.
    oru::FsInfo now;
    if (fs.InfoOf(source.file, now) == 0 && now.UnwrittenSince(source.seen)) {
      source.seen = now;
    }
  }
  const auto attempt = [&] {
    sysError = fs.RemoveOpenedFile(source.at.dir, source.at.name, source.file, source.seen);
    if (sysError == 0) return true;
    oru::CStringUtil::strprintf(err, "RemoveFile Fail : %s", GetErrorStr(sysError).c_str());
    return false;
  };
  if (attempt()) return true;
  // A changed file is not retried: it is not the file that was copied.
  if (sysError == fs.ChangedCode()) return false;
  oru::CToolUtil::msleep(kRetryPauseMs);
  if (attempt()) return true;
  if (sysError == fs.ChangedCode()) return false;
  CFileHandleCloser().CloseFileHandles(oru::JoinPath(source.at.dir.path(), source.at.name));
  if (!attempt()) return false;
  oru::CToolUtil::msleep(kRetryPauseMs);
  return true;
}

bool CSorvanePrivate::WriteNewFileHelper(const std::string& path, const std::string& content, std::string& err) {
  oru::CFileCom file(path);
  // Opening does not truncate: an old file goes first.
  if (file.exists() && !file.remove()) {
    err = "WriteNewFile,remove old err : " + GetErrorStr(file.getError());
    return false;
  }
  if (file.open(oru::FileComReadWrite)) {
    std::uint64_t offset = 0;
    unsigned chunks = 0;
    while (offset < content.size()) {
      const std::uint32_t want = ChunkOf(content.size() - offset, kWriteChunk);
      std::uint32_t done = 0;
      if (!file.write(content.data() + offset, want, done) || done < want) break;
      offset += done;
      if (++chunks % kYieldEveryChunks == 0) oru::CToolUtil::msleep(kYieldMs);
    }
    if (offset == content.size()) return true;
  }
  err = "WriteNewFile Fail : " + GetErrorStr(file.getError());
  return false;
}

bool CSorvanePrivate::WriteNewFile(const std::string& path, const std::string& content, std::string& err) {
  if (WriteNewFileHelper(path, content, err)) return true;
  oru::CToolUtil::msleep(kRetryPauseMs);
  return WriteNewFileHelper(path, content, err);
}

bool CSorvanePrivate::ReadFullFileHelper(const std::string& path, std::string& content, std::string& err) {
  oru::CFileCom file(path);
  std::string buffer(kReadChunk, '\0');
  content.clear();
  if (file.open(oru::FileComReadOnly)) {
    const std::int64_t size = file.size();
    if (size >= 0) {
      const std::uint64_t total = static_cast<std::uint64_t>(size);
      std::uint64_t got = 0;
      unsigned chunks = 0;
      while (got < total) {
        const std::uint32_t want = ChunkOf(total - got, kReadChunk);
        std::uint32_t done = 0;
        if (!file.read(&buffer[0], want, done) || done < want) break;
        content.append(buffer.data(), done);
        got += done;
        if (++chunks % kYieldEveryChunks == 0) oru::CToolUtil::msleep(kYieldMs);
      }
      if (got == total) return true;
    }
  }
  err = "ReadFullFile Fail : " + GetErrorStr(file.getError());
  return false;
}

bool CSorvanePrivate::ReadFullFile(const std::string& path, std::string& content, std::string& err) {
  if (ReadFullFileHelper(path, content, err)) return true;
  oru::CToolUtil::msleep(kRetryPauseMs);
  return ReadFullFileHelper(path, content, err);
}
