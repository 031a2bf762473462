#include "files/error_text.h"

#include "platform/oru/string_util.h"
#include "platform/winops/win_ops.h"

namespace sv_files {

std::string ErrorText(int code) {
  std::string message;
  std::string out;
  if (winops::WinOps().FormatSystemMessage(code, message)) {
    return oru::CStringUtil::strprintf(out, "%d|%s", code, message.c_str());
  }
  return oru::CStringUtil::strprintf(out, "%d", code);
}

std::string TextOf(const oru::Status& status) {
  if (!status.hasSysError()) return status.what();
  return status.what() + ErrorText(status.sysError());
}

bool Answer(const oru::Status& status, std::string& err) {
  if (status.ok()) return true;
  winops::IWinOps& ops = winops::WinOps();
  const int lastError = ops.GetLastError();
  err = TextOf(status);
  ops.SetLastError(lastError);
  return false;
}

}  // namespace sv_files
