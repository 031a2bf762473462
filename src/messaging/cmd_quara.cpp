#include "messaging/cmd_quara.h"

#include <rapidjson/document.h>

#include "messaging/cmd_outcome.h"
#include "messaging/msg_fields.h"
#include "messaging/msg_protocol.h"
#include "platform/oru/log_message.h"
#include "platform/oru/string_util.h"
#include "store/sorvane_private.h"

namespace {
const char kLogSource[] = "CmdQuara";
const char kQuaraFile[] = "quara_file";
const char kRestoreFile[] = "restore_file";
}  // namespace

CCmdQuara::CCmdQuara() = default;

CCmdQuara::~CCmdQuara() = default;

bool CCmdQuara::Init() { return true; }

void CCmdQuara::Uninit() {}

bool CCmdQuara::OnMsg(const std::string& /*type*/, const rapidjson::Document& doc) {
  try {
    std::string optype, cmd_idx, checksum, path;
    if (!sv_messaging::GetTextMember(doc, "optype", optype)) return false;
    if (!sv_messaging::GetTextMember(doc, "cmd_idx", cmd_idx)) return false;
    if (!sv_messaging::GetTextMember(doc, "checksum", checksum)) return false;
    if (!sv_messaging::GetTextMember(doc, "webshell_path", path)) return false;
    if (optype.empty()) return false;
    if (sv_messaging::NamesNoFile(path)) return false;

    const bool quara = optype == kQuaraFile;
    if (!quara && optype != kRestoreFile) return false;
    // Without a store (the module not initialised) nothing can run.
    if (CSingleton<CSorvanePrivate>::GetInstance() == nullptr) return false;

    oru::CStringUtil::stringToLower(checksum);
    if (quara) {
      DoQuaraFile(cmd_idx, path, checksum);
    } else {
      DoRestoreFile(cmd_idx, path, checksum);
    }
    return true;
  } catch (...) {
    // Only an allocation can fail here; the command is dropped.
    return false;
  }
}

void CCmdQuara::DoQuaraFile(const std::string& cmd_idx, const std::string& path, const std::string& checksum) {
  oru::CLogMessage* log = oru::CLogMessage::GetInstance();
  log->log(oru::OruLogInfo, kLogSource, 62, "ccqu parmobj qf path:%s", path.c_str());

  std::string text;
  const bool stored = CSingleton<CSorvanePrivate>::GetInstance()->DoQuaraFile(cmd_idx, path, checksum, text);
  const bool withoutText = text.empty();
  const int code = sv_messaging::QuaraFileOutcome(stored, text);
  if (stored) {
    log->log(oru::OruLogInfo, kLogSource, 68, "quara_file %s ok", path.c_str());
  } else if (withoutText) {
    log->log(oru::OruLogInfo, kLogSource, 81, "quara_file %s file not found", path.c_str());
  }

  SendCmdRsp(cmd_idx, code, text);
  log->log(oru::OruLogInfo, kLogSource, 87, " quara_file path:%s iresult:%d err:%s r:%d", path.c_str(), code,
           text.c_str(), stored ? 1 : 0);
  if (stored) SendDelWebShellWarn(path, checksum);
}

void CCmdQuara::DoRestoreFile(const std::string& cmd_idx, const std::string& path, const std::string& checksum) {
  oru::CLogMessage* log = oru::CLogMessage::GetInstance();
  std::string text;
  log->log(oru::OruLogInfo, kLogSource, 99, "ccqu parmobj qf resf");

  const emResotrOptRetCode result =
      CSingleton<CSorvanePrivate>::GetInstance()->DoRestoreFile(cmd_idx, path, checksum, text);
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
