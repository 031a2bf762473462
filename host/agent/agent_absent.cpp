// Builds without nats.c (the Windows targets: see the README) have no agent.
#include <cstdio>

#include "host/agent/agent.h"
#include "host/host_command.h"

namespace svhost {

int RunAgentCommand(const std::string& /*agentDir*/, bool /*verbose*/, const std::vector<std::string>& /*args*/) {
  std::fprintf(stderr, "sorvane-host: agent: this build has no NATS client; use serve\n");
  return kExitUsage;
}

}  // namespace svhost
