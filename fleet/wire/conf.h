// agent.conf and fleet.conf: one key=value a line. Reading refuses an
// unknown, repeated or missing key, so that a typo is never a default.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "wire/result.h"

namespace sorvane::fleet::wire {

struct AgentConf {
  std::string id;
  std::vector<std::string> servers;  // tls://host:port
  std::string management_key;        // base64 of the raw Ed25519 public key
};

struct FleetConf {
  int nodes = 0;
  int port = 0;  // the first node's client port
  std::vector<std::string> agents;
};

std::string FormatAgentConf(const AgentConf& conf);
// `source` names the text in errors (its file's path).
Result<AgentConf> ParseAgentConf(std::string_view text, std::string_view source);
Result<AgentConf> ReadAgentConf(const std::string& path);

std::string FormatFleetConf(const FleetConf& conf);
Result<FleetConf> ParseFleetConf(std::string_view text, std::string_view source);
Result<FleetConf> ReadFleetConf(const std::string& path);

// What a fleet's numbers may be: every port, routes' included, fits.
inline constexpr int kMaxNodes = 5;  // a stream has a replica on each node, at most 5
inline constexpr int kRoutePortOffset = 100;
Status CheckFleetShape(int nodes, int port);

std::vector<std::string> SplitList(std::string_view text);  // on ','
std::string JoinList(const std::vector<std::string>& items);

}  // namespace sorvane::fleet::wire
