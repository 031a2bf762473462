#include "host/stdio_mode.h"

#include <fcntl.h>
#include <io.h>

#include <cstdio>

namespace svhost {

// Text mode would turn every line feed into CR LF, inside bodies too.
void UseBinaryStdio() {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

bool StderrIsTerminal() { return _isatty(_fileno(stderr)) != 0; }

}  // namespace svhost
