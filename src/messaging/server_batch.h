// Server commands that arrived together. Each is handled as
// CCmdQuara::OnMsg handles it, in their order, with the same replies,
// warnings and log lines; a run of consecutive quarantines, or of
// consecutive restores, is made durable together
// (CSorvanePrivate::DoQuaraFiles, DoRestoreFiles) and answered once all of
// it is, in the order of its commands.
#pragma once

#include <string>
#include <vector>

#include <rapidjson/fwd.h>

#include "module/sorvane_export.h"

class CCmdQuara;

namespace sv_messaging {

struct ServerMsg {
  std::string type;
  const rapidjson::Document* doc;
};

// What `handler.OnMsg` would have returned for each message.
SORVANE_API std::vector<bool> OnServerMsgs(CCmdQuara& handler, const std::vector<ServerMsg>& msgs);

}  // namespace sv_messaging
