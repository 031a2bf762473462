/*
 * Turns failures into reply text: Answer and TextOf both end in FailureText, which appends
 * ErrorText's code and message, such as "5|" and the system's words for 5.
 */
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
  return FailureText(status.what(), status.hasSysError(), status.sysError());
}

std::string FailureText(const std::string& what, bool hasSysError, int sysError) {
  if (!hasSysError) return what;
  winops::IWinOps& ops = winops::WinOps();
  // Looking up the message calls the system and may change the thread's last error, so it is saved
  // before and put back after.
  const int lastError = ops.GetLastError();
  std::string text = what + ErrorText(sysError);
  ops.SetLastError(lastError);
  return text;
}

bool Answer(const oru::Status& status, std::string& err) {
  if (status.ok()) return true;
  err = TextOf(status);
  return false;
}

}  // namespace sv_files
