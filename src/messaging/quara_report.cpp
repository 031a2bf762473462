/*
 * Turns a store result into the reply to the server and the log lines around it. The outcome
 * functions choose the reply code and rewrite the text in place, so whatever depends on the
 * store's own wording is read before they run. The reply goes out ahead of the closing log line,
 * and for a file taken the warning follows last.
 */
#include "messaging/quara_report.h"

#include "messaging/cmd_outcome.h"
#include "messaging/msg_protocol.h"
#include "platform/oru/log_message.h"
#include "store/log_lines.h"

namespace sv_messaging {

namespace {
const char kLogSource[] = "CmdQuara";
}  // namespace

void LogQuaraStart(const std::string& path) {
  oru::CLogMessage::GetInstance()->log(oru::OruLogInfo, kLogSource, 62, "ccqu parmobj qf path:%s", path.c_str());
}

void ReportQuaraFile(const std::string& cmd_idx, const std::string& path, const std::string& checksum, bool stored,
                     std::string text) {
  oru::CLogMessage* log = oru::CLogMessage::GetInstance();
  const bool withoutText = text.empty();
  // Taken before the text is rewritten: "quara ok, x" gives the detail "x", and the reply then
  // reads "quara_file ok, x".
  const std::string detail = stored ? QuaraFileDetail(text) : std::string();
  const int code = QuaraFileOutcome(stored, text);
  if (stored && detail.empty()) {
    log->log(oru::OruLogInfo, kLogSource, 68, "quara_file %s ok", path.c_str());
  } else if (stored) {
    log->log(oru::OruLogWarning, kLogSource, sv_store::kLineCmdTakenWithRemainder, "quara_file %s ok, %s", path.c_str(),
             detail.c_str());
  } else if (withoutText) {
    log->log(oru::OruLogInfo, kLogSource, 81, "quara_file %s file not found", path.c_str());
  }

  SendCmdRsp(cmd_idx, code, text);
  // The two numbers can differ: a file not found logs iresult:1 with r:0.
  log->log(oru::OruLogInfo, kLogSource, 87, " quara_file path:%s iresult:%d err:%s r:%d", path.c_str(), code,
           text.c_str(), stored ? 1 : 0);
  if (stored) SendDelWebShellWarn(path, checksum, detail);
}

void LogRestoreStart() {
  oru::CLogMessage::GetInstance()->log(oru::OruLogInfo, kLogSource, 99, "ccqu parmobj qf resf");
}

void ReportRestoreFile(const std::string& cmd_idx, const std::string& path, emResotrOptRetCode result,
                       std::string text) {
  oru::CLogMessage* log = oru::CLogMessage::GetInstance();
  // Fills `text` too; a failure that already has a text keeps it.
  const int code = RestoreFileOutcome(result, text);
  if (result == emRetSuccess) {
    log->log(oru::OruLogInfo, kLogSource, 109, "restore_file %s ok", path.c_str());
  } else if (result == emRetRecordNotFound) {
    log->log(oru::OruLogInfo, kLogSource, 115, "restore_file %s  record not found", path.c_str());
  }

  // Other failures have no line of their own above and show only in the closing one.
  SendCmdRsp(cmd_idx, code, text);
  log->log(oru::OruLogInfo, kLogSource, 120, "restore_file path:%s iresult:%d err:%s r:%d", path.c_str(), code,
           text.c_str(), static_cast<int>(result));
}

}  // namespace sv_messaging
