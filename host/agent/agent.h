// `agent --fleet F`: the module driven by the fleet's management over NATS
// JetStream instead of standard input. F is the agent folder that
// sorvane-fleet made (agent.conf, cert.pem, key.pem, ca.pem).
#pragma once

#include <string>
#include <vector>

namespace svhost {

// The command line after `agent`; the exit status. A build without nats.c
// says so and exits with a usage error.
int RunAgentCommand(const std::string& agentDir, bool verbose, const std::vector<std::string>& args);

}  // namespace svhost
