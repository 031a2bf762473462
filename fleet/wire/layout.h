// The files of a fleet folder and of an agent folder (made by sorvane-fleet
// init, the agent folder copied to the agent's machine as a whole).
#pragma once

#include <string>
#include <string_view>

namespace sorvane::fleet::wire {

// Inside an agent folder.
inline constexpr std::string_view kAgentConfFile = "agent.conf";
inline constexpr std::string_view kCertFile = "cert.pem";
inline constexpr std::string_view kKeyFile = "key.pem";
inline constexpr std::string_view kCaFile = "ca.pem";

// Inside a fleet folder F.
inline constexpr std::string_view kFleetConfFile = "fleet.conf";
inline constexpr std::string_view kCaDir = "ca";
inline constexpr std::string_view kCaKeyFile = "ca.key.pem";
inline constexpr std::string_view kManagementDir = "management";
inline constexpr std::string_view kSignKeyFile = "sign.key.pem";
inline constexpr std::string_view kSignPubFile = "sign.pub.pem";
inline constexpr std::string_view kSeqDir = "seq";
inline constexpr std::string_view kNodesDir = "nodes";
inline constexpr std::string_view kAccountsFile = "accounts.conf";
inline constexpr std::string_view kStoreDir = "store";
inline constexpr std::string_view kPidFile = "pid";
inline constexpr std::string_view kAgentsDir = "agents";

std::string PathJoin(std::string_view a, std::string_view b);

std::string NodeDir(std::string_view fleet, int node);                 // F/nodes/nK
std::string NodeConfPath(std::string_view fleet, int node);            // F/nodes/nK.conf
std::string AgentDir(std::string_view fleet, std::string_view agent);  // F/agents/ID

}  // namespace sorvane::fleet::wire
