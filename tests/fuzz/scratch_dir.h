// A fresh private directory under the system's temporary folder ($TMPDIR on
// Linux), for the harnesses' scratch agents.
#pragma once

#include <string>

namespace svfuzz {

// `prefix` starts its name; '/' separators. Aborts when none can be made.
std::string MakeScratchDir(const std::string& prefix);

}  // namespace svfuzz
