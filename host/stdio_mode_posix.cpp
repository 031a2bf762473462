#include "host/stdio_mode.h"

namespace svhost {

// Streams have no text mode here.
void UseBinaryStdio() {}

}  // namespace svhost
