#include "host/stdio_mode.h"

#include <unistd.h>

namespace svhost {

// Streams have no text mode here.
void UseBinaryStdio() {}

bool StderrIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

}  // namespace svhost
