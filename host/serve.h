// `serve`: messages read from the input, one JSON object a line,
// {"to":"server"|"console", "doc":{...}, "type":optional}. Server commands
// that have already arrived one after another (up to kServeRunLimit) go
// to the module together, so that a run of quarantines is made durable at
// once; the input is never waited for to make a run longer.
#pragma once

#include <cstddef>
#include <istream>

namespace svhost {

class ModuleSession;

constexpr std::size_t kServeRunLimit = 256;

// Handles every line to the end of the input; a line that is no message,
// or that a handler rejects, is reported on stderr with its number.
int Serve(const ModuleSession& session, std::istream& in);

}  // namespace svhost
