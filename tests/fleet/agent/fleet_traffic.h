// The management's side of the agent tests: signed commands published as
// sorvane-fleet publishes them (retried until the stream takes them, under
// the same message id), the reply stream read back whole, and the
// consumers' backlogs.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "fleet/support/nats_client.h"
#include "wire/signature.h"

namespace svtest::fleet {

struct Reply {
  std::string subject, msg_id, command, type, body;
};

class FleetTraffic {
 public:
  // `fleet_dir` gives the signing key; `management` is its client.
  FleetTraffic(const std::string& fleet_dir, NatsClient& management);
  bool Ok() const { return error_.empty(); }
  const std::string& Error() const { return error_; }

  // Signs and publishes `json` for the agent as its command `seq`; the
  // message id, or "" when the stream did not take it within `seconds`.
  std::string Send(const std::string& agent, std::uint64_t seq, const std::string& json, int seconds = 60);
  // Publishes a command signed for `signed_for` to another agent's subject,
  // headers and all.
  bool SendCopy(const std::string& signed_for, std::uint64_t seq, const std::string& json, const std::string& to_agent);
  // Every message of the reply stream, in its order.
  std::vector<Reply> AllReplies();
  // Commands of the agent's consumer not yet acknowledged (pending or
  // delivered); -1 when that cannot be read.
  std::int64_t Outstanding(const std::string& agent);
  // Until no agent of `agents` has any, or `seconds` are past.
  bool WaitAllAcknowledged(const std::vector<std::string>& agents, int seconds);

 private:
  bool Publish(const std::string& subject, const std::string& agent, std::uint64_t seq, const std::string& json,
               int seconds);
  NatsClient& mgmt_;
  std::string error_;
  std::vector<sorvane::fleet::wire::CommandSigner> signer_;  // one, once read
};

// A server document for the store.
std::string QuarantineJson(const std::string& idx, const std::string& path, const std::string& md5);
std::string RestoreJson(const std::string& idx, const std::string& path, const std::string& md5);

std::string Md5Of(const std::string& bytes);  // lower-case hex

}  // namespace svtest::fleet
