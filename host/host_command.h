// The command line of sorvane-host:
//
//   sorvane-host [--agent-dir DIR] [--verbose] COMMAND [ARG...]
//
// Every message the module sends is printed on stdout as one line: the
// message type, a tab, the body exactly as it was sent.
#pragma once

#include <istream>
#include <string>
#include <vector>

namespace svhost {

enum HostExit {
  kExitOk = 0,       // every operation asked for worked (serve: the input was read to its end)
  kExitFailed = 1,   // one did not: a handler rejected its message, or its reply tells of a failure
  kExitUsage = 2,    // a usage error, or JSON that does not parse
  kExitNoStore = 3,  // the store cannot be set up, or (list, whitelist) there is none to read
};

// Runs one command line (without the program name); `in` feeds `serve`.
int RunHost(const std::vector<std::string>& args, std::istream& in);

}  // namespace svhost
