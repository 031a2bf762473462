// Running nodes reread their configuration on SIGHUP.
#pragma once

#include <string>

#include "wire/result.h"

namespace sorvane::fleet {

// Signals each running node of the fleet (its pid file names a live
// nats-server); a node that is not running reads the files when it starts.
// Gives the number signalled.
Result<int> ReloadNodes(const std::string& fleet_dir, int nodes);

}  // namespace sorvane::fleet
