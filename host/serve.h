// `serve`: messages read from the input, one JSON object a line,
// {"to":"server"|"console", "doc":{...}, "type":optional}. Server commands
// that have already arrived one after another (up to kServeRunLimit) go
// to the module together, so that a run of quarantines is made durable at
// once; the input is never waited for to make a run longer.
#pragma once

#include <cstddef>
#include <istream>

namespace svhost {

class MessagePrinter;
class ModuleSession;

constexpr std::size_t kServeRunLimit = 256;

// Handles every line to the end of the input; a line that is no message,
// that a handler rejects or whose operation fails is reported on stderr
// with its number, and at the end how many commands failed. 0 once the
// input has been read to its end.
int Serve(const ModuleSession& session, MessagePrinter& printer, std::istream& in);

}  // namespace svhost
