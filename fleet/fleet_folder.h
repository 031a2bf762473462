// Making a fleet folder (init) and adding an agent to one.
#pragma once

#include <string>
#include <vector>

#include "wire/conf.h"
#include "wire/result.h"

namespace sorvane::fleet {

struct InitOptions {
  std::string dir;
  std::vector<std::string> agents;
  int nodes = 3;
  int port = 4222;
};

// The folder must not exist; everything in it is created exclusively.
Status InitFleet(const InitOptions& options);

// Adds the agent's folder and permissions; running nodes reload. Gives
// the number of nodes that were signalled to.
Result<int> AddAgent(const std::string& dir, const std::string& agent);

}  // namespace sorvane::fleet
