/*
 * Reads the text members of a parsed message first and matches the operation name last, so a
 * rejected message can leave the output command partly filled.
 */
#include "messaging/server_cmd.h"

#include <rapidjson/document.h>

#include "messaging/msg_fields.h"
#include "platform/oru/string_util.h"

namespace sv_messaging {

namespace {
const char kQuaraFile[] = "quara_file";
const char kRestoreFile[] = "restore_file";
}  // namespace

ServerCmdKind ReadServerCmd(const rapidjson::Document& doc, ServerCmd& cmd) {
  std::string optype;
  if (!GetTextMember(doc, "optype", optype)) return ServerCmdKind::kRejected;
  if (!GetTextMember(doc, "cmd_idx", cmd.cmd_idx)) return ServerCmdKind::kRejected;
  if (!GetTextMember(doc, "checksum", cmd.checksum)) return ServerCmdKind::kRejected;
  if (!GetTextMember(doc, "webshell_path", cmd.path)) return ServerCmdKind::kRejected;
  // A path such as "a", NUL, "b" would end at "a" for a call taking a C string, naming a different
  // file.
  if (optype.empty() || HoldsNul(cmd.path)) return ServerCmdKind::kRejected;
  oru::CStringUtil::stringToLower(cmd.checksum);
  if (optype == kQuaraFile) return ServerCmdKind::kQuaraFile;
  if (optype == kRestoreFile) return ServerCmdKind::kRestoreFile;
  return ServerCmdKind::kRejected;
}

}  // namespace sv_messaging
