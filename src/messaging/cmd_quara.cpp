/*
 * Takes a server command from the parsed message to the store and passes the store's answer on to
 * the reporting functions, which reply and log. OnMsg does the checks that the two Do methods rely
 * on, so they are to be reached only through it. Its true means that the command was run and
 * answered, not that the quarantine or restore succeeded.
 */
#include "messaging/cmd_quara.h"

#include <utility>

#include <rapidjson/document.h>

#include "messaging/msg_fields.h"
#include "messaging/quara_report.h"
#include "messaging/server_cmd.h"
#include "store/sorvane_private.h"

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
      // Every kind that is neither rejected nor a quarantine lands here; a new kind needs its own
      // branch.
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
    // The text must not be empty: QuaraFileOutcome would turn an empty one into code 1, while this
    // one gives 0.
    sv_messaging::ReportQuaraFile(cmd_idx, path, checksum, false, sv_messaging::kNoFileText);
    return;
  }
  std::string text;
  const bool stored = CSingleton<CSorvanePrivate>::GetInstance()->DoQuaraFile(cmd_idx, path, checksum, text);
  sv_messaging::ReportQuaraFile(cmd_idx, path, checksum, stored, text);
}

void CCmdQuara::DoRestoreFile(const std::string& cmd_idx, const std::string& path, const std::string& checksum) {
  sv_messaging::LogRestoreStart();
  std::string text;
  // No record names an empty path: the store would answer so.
  const emResotrOptRetCode result =
      path.empty() ? emRetRecordNotFound
                   : CSingleton<CSorvanePrivate>::GetInstance()->DoRestoreFile(cmd_idx, path, checksum, text);
  // For an empty path `text` is still empty here; the outcome function fills it from the code.
  sv_messaging::ReportRestoreFile(cmd_idx, path, result, std::move(text));
}
