// The text of sorvane-host --help and --version.
#pragma once

namespace svhost {

extern const char kUsage[];
// "sorvane-host VERSION" and the store format, two lines.
extern const char kVersion[];

}  // namespace svhost
