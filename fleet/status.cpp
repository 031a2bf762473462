/*
 * Prints a line for each agent of the fleet with the counts its JetStream consumer reports. A
 * failed lookup does not stop the loop: the errors are gathered and returned together after the
 * last agent.
 */
#include "commands.h"
#include "nats_handles.h"
#include "wire/names.h"

namespace sorvane::fleet {

Status ShowStatus(ManagementConnection& conn, std::ostream& out) {
  const std::string stream(wire::kCommandStream);
  std::string failures;
  for (const std::string& agent : conn.fleet().agents) {
    const std::string durable = wire::ConsumerName(agent);
    jsConsumerInfo* raw = nullptr;
    jsErrCode code = static_cast<jsErrCode>(0);
    natsStatus s = js_GetConsumerInfo(&raw, conn.js(), stream.c_str(), durable.c_str(), nullptr, &code);
    ConsumerInfoPtr ci(raw);
    if (s != NATS_OK) {
      // An agent without its consumer cannot be told about: said, not guessed.
      out << agent << "\tunknown\n";
      failures += (failures.empty() ? "" : "; ") + NatsError("consumer " + durable, s, code);
      continue;
    }
    // NumPending leaves out messages delivered but not yet acknowledged, so they are added: 3 and
    // 2 print as pending 5, unacknowledged 2.
    const auto unacked = static_cast<std::uint64_t>(ci->NumAckPending);
    out << agent << "\tpending " << ci->NumPending + unacked << "\tunacknowledged " << unacked << "\n";
  }
  if (!failures.empty()) return Error{failures};
  return Ok();
}

}  // namespace sorvane::fleet
