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

bool sv_store::StoreFiles::RemoveFileHelper(const std::string& path, std::string& err) {
  return sv_files::Answer(sv_files::RemoveOnce(path), err);
}

bool sv_store::StoreFiles::RemoveFile(const std::string& path, std::string& err, bool retry, bool releaseHandles) {
  if (!sv_files::Answer(sv_files::RemoveWithRetries(path, retry, releaseHandles), err)) return false;
  err.clear();
  return true;
}

bool sv_store::StoreFiles::WriteNewFileHelper(const std::string& path, const std::string& content, std::string& err) {
  return sv_files::Answer(sv_files::WriteWholeFile(path, content), err);
}

bool sv_store::StoreFiles::WriteNewFile(const std::string& path, const std::string& content, std::string& err) {
  // A failed second attempt's text replaces the first's; a successful one
  // leaves it.
  if (WriteNewFileHelper(path, content, err)) return true;
  oru::CToolUtil::msleep(sv_files::kRetryPauseMs);
  return WriteNewFileHelper(path, content, err);
}

bool sv_store::StoreFiles::ReadFullFileHelper(const std::string& path, std::string& content, std::string& err) {
  return sv_files::Answer(sv_files::ReadWholeFile(path, content), err);
}

bool sv_store::StoreFiles::ReadFullFile(const std::string& path, std::string& content, std::string& err) {
  if (ReadFullFileHelper(path, content, err)) return true;
  oru::CToolUtil::msleep(sv_files::kRetryPauseMs);
  return ReadFullFileHelper(path, content, err);
}

std::string sv_store::StoreFiles::FileDataEncode(const std::string& data) { return sv_files::EncodeBlock(data); }

std::string sv_store::StoreFiles::FileDataDecode(const std::string& text) { return sv_files::DecodeBlock(text); }

bool sv_store::StoreFiles::FileEnDecodeToFile(const std::string& src, const std::string& dest, bool encode,
                                              std::string& err) {
  return AnswerCoding(sv_files::CodeFileToFile(src, dest, encode), err);
}

bool sv_store::StoreFiles::AnswerCoding(const oru::Status& status, std::string& err) {
  if (sv_files::Answer(status, err)) return true;
  oru::CLogMessage::GetInstance()->log(oru::OruLogWarning, kLogSource, sv_store::kLineCodingFailed,
                                       "endecode data err:%s", err.c_str());
  return false;
}

std::string sv_store::StoreFiles::RandomFileName(const std::string& dir, const std::string& seedText) {
  return sv_files::RandomStoredName(dir, seedText);
}

bool sv_store::StoreFiles::RemoveStoredCopy(const oru::CFsHandle& storeDir, const std::string& name, std::string& err) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (attempt > 0) oru::CToolUtil::msleep(sv_files::kRetryPauseMs);
    const int code = oru::FileSystem().RemoveAt(storeDir, name);
    if (code == 0) return true;
    oru::CStringUtil::strprintf(err, "RemoveFile Fail : %s", GetErrorStr(code).c_str());
  }
  return false;
}
