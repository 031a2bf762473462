// Standard streams carry bytes: a message body goes out exactly as it was
// sent, with a bare line feed after it, on every platform.
#pragma once

namespace svhost {

void UseBinaryStdio();

// Whether standard error is a terminal.
bool StderrIsTerminal();

}  // namespace svhost
