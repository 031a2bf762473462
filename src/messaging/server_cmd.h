// A server command read from its message: the members every command
// carries, checked as the server command handler checks them. Internal to
// the handlers.
#pragma once

#include <string>

#include <rapidjson/fwd.h>

namespace sv_messaging {

enum class ServerCmdKind { kRejected, kQuaraFile, kRestoreFile };

struct ServerCmd {
  std::string cmd_idx;
  std::string path;
  std::string checksum;  // lower-cased
};

// kRejected, with nothing to run, for a message the handler drops: a
// member missing or not a string, an empty optype, a path holding a NUL,
// a command it does not know. An empty path is a command all the same.
ServerCmdKind ReadServerCmd(const rapidjson::Document& doc, ServerCmd& cmd);

}  // namespace sv_messaging
