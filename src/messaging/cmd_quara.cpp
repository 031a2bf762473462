#include "messaging/cmd_quara.h"

#include <rapidjson/document.h>

#include "messaging/cmd_outcome.h"
#include "messaging/msg_fields.h"
#include "messaging/msg_protocol.h"
#include "messaging/quara_report.h"
#include "messaging/server_cmd.h"
#include "platform/oru/log_message.h"
#include "store/sorvane_private.h"

namespace {
const char kLogSource[] = "CmdQuara";
}  // namespace

CCmdQuara::CCmdQuara() = default;

CCmdQuara::~CCmdQuara() = default;

bool CCmdQuara::Init() { return true; }

void CCmdQuara::Uninit() {}

bool CCmdQuara::OnMsg(const std::string& /*type*/, const rapidjson::Document& doc) {
  try {
    sv_messaging::ServerCmd cmd;
    const sv_messaging::ServerCmdKind kind = sv_messaging::ReadServerCmd(doc, cmd);
    if (kind == sv_messaging::ServerCmdKind::kRejected) return false;
    // Without a store (the module not initialised) nothing can run.
    if (CSingleton<CSorvanePrivate>::GetInstance() == nullptr) return false;

    if (kind == sv_messaging::ServerCmdKind::kQuaraFile) {
      DoQuaraFile(cmd.cmd_idx, cmd.path, cmd.checksum);
    } else {
      DoRestoreFile(cmd.cmd_idx, cmd.path, cmd.checksum);
    }
    return true;
  } catch (...) {
    // Only an allocation can fail here; the command is dropped.
    return false;
  }
}

void CCmdQuara::DoQuaraFile(const std::string& cmd_idx, const std::string& path, const std::string& checksum) {
  sv_messaging::LogQuaraStart(path);
  if (path.empty()) {
    sv_messaging::ReportQuaraFile(cmd_idx, path, checksum, false, sv_messaging::kNoFileText);
    return;
  }
  std::string text;
  const bool stored = CSingleton<CSorvanePrivate>::GetInstance()->DoQuaraFile(cmd_idx, path, checksum, text);
  sv_messaging::ReportQuaraFile(cmd_idx, path, checksum, stored, text);
}

void CCmdQuara::DoRestoreFile(const std::string& cmd_idx, const std::string& path, const std::string& checksum) {
  oru::CLogMessage* log = oru::CLogMessage::GetInstance();
  std::string text;
  log->log(oru::OruLogInfo, kLogSource, 99, "ccqu parmobj qf resf");

  // No record names an empty path: the store would answer so.
  const emResotrOptRetCode result =
      path.empty() ? emRetRecordNotFound
                   : CSingleton<CSorvanePrivate>::GetInstance()->DoRestoreFile(cmd_idx, path, checksum, text);
  const int code = sv_messaging::RestoreFileOutcome(result, text);
  if (result == emRetSuccess) {
    log->log(oru::OruLogInfo, kLogSource, 109, "restore_file %s ok", path.c_str());
  } else if (result == emRetRecordNotFound) {
    log->log(oru::OruLogInfo, kLogSource, 115, "restore_file %s  record not found", path.c_str());
  }

  SendCmdRsp(cmd_idx, code, text);
  log->log(oru::OruLogInfo, kLogSource, 120, "restore_file path:%s iresult:%d err:%s r:%d", path.c_str(), code,
           text.c_str(), static_cast<int>(result));
}
