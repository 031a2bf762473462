// Server commands that arrived together. Each is handled as
// CCmdQuara::OnMsg handles it, in their order, with the same replies,
// warnings and log lines; a run of consecutive quarantines, or of
// consecutive restores, is made durable together
// (CSorvanePrivate::DoQuaraFiles, DoRestoreFiles) and answered once all of
// it is, in the order of its commands.
//
// Commands from the fleet carry their identity: each one applied gets an
// entry in the store, written with the records it changes, and its
// replies; one that has an entry already is answered from it instead.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <rapidjson/fwd.h>

#include "messaging/reply_capture.h"
#include "platform/export.h"
#include "store/fleet_tag.h"

class CCmdQuara;

namespace sv_messaging {

struct ServerMsg {
  std::string type;
  const rapidjson::Document* doc;
  FleetTag fleet = FleetTag();  // untagged: not from the fleet
};

// What became of a tagged command.
struct FleetAnswer {
  // Its effect, entry and replies are durable (now or from before): it may
  // be acknowledged once its replies are delivered. False when the store
  // could not tell or not write, and the command must come again.
  bool settled = false;
  // It had an entry: nothing was applied now.
  bool repeat = false;
  std::vector<SentReply> replies;  // every message sent for it, in order
};

// What `handler.OnMsg` would have returned for each message.
SORVANE_API std::vector<bool> OnServerMsgs(CCmdQuara& handler, const std::vector<ServerMsg>& msgs);
// The same, with each tagged message's answer in `answers` (one per message).
SORVANE_API std::vector<bool> OnServerMsgs(CCmdQuara& handler, const std::vector<ServerMsg>& msgs,
                                           std::vector<FleetAnswer>& answers);
// The tagged commands that the stream took the acknowledgements of.
SORVANE_API bool FleetCommandsAcked(const std::vector<std::string>& msgids);

}  // namespace sv_messaging
