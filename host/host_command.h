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
  kExitTaken = 0,     // the handler took the message (serve: end of input)
  kExitRejected = 1,  // the handler rejected it
  kExitUsage = 2,     // a usage error, or JSON that does not parse
  kExitNoModule = 3,  // the module could not be initialised, or its store read
  kExitInternal = 4,  // the host itself failed (out of memory)
};

// Runs one command line (without the program name); `in` feeds `serve`.
int RunHost(const std::vector<std::string>& args, std::istream& in);

}  // namespace svhost
