// The store's file primitives under their own names: each answers from the
// status of the step in files/ that does the work.
#include "store/store_files.h"
#include "files/error_text.h"
#include "files/file_removal.h"
#include "files/stored_format.h"
#include "files/whole_file.h"
#include "platform/oru/log_message.h"
#include "platform/oru/string_util.h"
#include "platform/oru/tool_util.h"
#include "store/log_lines.h"

namespace {
const char kLogSource[] = "SorvaneHelper";
}  // namespace

std::string sv_store::StoreFiles::GetErrorStr(int code) { return sv_files::ErrorText(code); }

void sv_store::StoreFiles::CheckFileAttr(const std::string& path) { sv_files::ClearBlockingAttributes(path); }

// One attempt only; RemoveFile is the variant that can retry.
sv_store::Result sv_store::StoreFiles::RemoveFileHelper(const std::string& path) {
  return Result::Of(sv_files::RemoveOnce(path), emRetFailed);
}

// The retries happen inside RemoveWithRetries, not through TwiceWithPause as for reads and writes,
// so both flags are simply handed down.
sv_store::Result sv_store::StoreFiles::RemoveFile(const std::string& path, bool retry, bool releaseHandles) {
  const Result removed = Result::Of(sv_files::RemoveWithRetries(path, retry, releaseHandles), emRetFailed);
  // A failure goes back unchanged with the text made from its status; only success is swapped for
  // Done with an empty text.
  return removed.ok() ? Result::Done("") : removed;
}

sv_store::Result sv_store::StoreFiles::WriteNewFileHelper(const std::string& path, const std::string& content) {
  return Result::Of(sv_files::WriteWholeFile(path, content), emRetFailed);
}

namespace {

// A step tried again after a pause: the second failure is the answer, and
// a second attempt that succeeds keeps the first one's text.
template <typename Step>
sv_store::Result TwiceWithPause(const Step& step) {
  const sv_store::Result first = step();
  if (first.ok()) return first;
  // Reached only after a failure, so a step that works at once costs no delay. The pause blocks
  // the calling thread.
  oru::CToolUtil::msleep(sv_files::kRetryPauseMs);
  const sv_store::Result second = step();
  return second.ok() ? sv_store::Result::DoneAfter(first) : second;
}

}  // namespace

sv_store::Result sv_store::StoreFiles::WriteNewFile(const std::string& path, const std::string& content) {
  // The second attempt hands over the whole content again; it does not resume where the first one
  // stopped.
  return TwiceWithPause([&] { return WriteNewFileHelper(path, content); });
}

sv_store::Result sv_store::StoreFiles::ReadFullFileHelper(const std::string& path, std::string& content) {
  return Result::Of(sv_files::ReadWholeFile(path, content), emRetFailed);
}

sv_store::Result sv_store::StoreFiles::ReadFullFile(const std::string& path, std::string& content) {
  // Both attempts fill the same `content`, so its value counts only when the result is ok.
  return TwiceWithPause([&] { return ReadFullFileHelper(path, content); });
}

std::string sv_store::StoreFiles::FileDataEncode(const std::string& data) { return sv_files::EncodeBlock(data); }

std::string sv_store::StoreFiles::FileDataDecode(const std::string& text) { return sv_files::DecodeBlock(text); }

sv_store::Result sv_store::StoreFiles::FileEnDecodeToFile(const std::string& src, const std::string& dest,
                                                          bool encode) {
  // `encode` picks the direction, and both directions report through Coded, so a failure is
  // already logged when the caller receives it.
  return Coded(sv_files::CodeFileToFile(src, dest, encode));
}

sv_store::Result sv_store::StoreFiles::Coded(const oru::Status& status) {
  // Success leaves before any text is formed or logged.
  if (status.ok()) return Result();
  std::string text;
  // Reply turns the failed status into text; the result returned below is built from that same
  // text, so the log line and the caller's answer agree.
  Reply(Result::Of(status, emRetFailed), text);
  oru::CLogMessage::GetInstance()->log(oru::OruLogWarning, kLogSource, sv_store::kLineCodingFailed,
                                       "endecode data err:%s", text.c_str());
  return Result::Failed(emRetFailed, text);
}

std::string sv_store::StoreFiles::RandomFileName(const std::string& dir, const std::string& seedText) {
  return sv_files::RandomStoredName(dir, seedText);
}

// Works by name within the open folder handle, not by a full path. At most two removals with one
// pause between them; any nonzero code counts as a failure.
sv_store::Result sv_store::StoreFiles::RemoveStoredCopy(const oru::CFsHandle& storeDir, const std::string& name) {
  Result removed;
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (attempt > 0) oru::CToolUtil::msleep(sv_files::kRetryPauseMs);
    const int code = oru::FileSystem().RemoveAt(storeDir, name);
    if (code == 0) return Result();
    // Overwritten on each failure, so when both attempts fail the caller sees the second one's
    // code.
    removed = Result::Failed(emRetFailed, "RemoveFile Fail : ", code);
  }
  return removed;
}
