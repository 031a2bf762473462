// The Unix side of a test under Wine: the paths Wine maps, and shell
// commands run there, for what a Windows program cannot do under Wine
// (make a link, replace a folder that a handle holds).
#pragma once

#include <string>

namespace orutest {

// Wine's Unix path of a Windows one, empty when not under Wine.
std::string UnixPathOf(const std::string& plain);
// The Windows path of a Unix one under Wine, empty when not under Wine.
std::string DosPathOf(const std::string& unixPath);
// Runs `script` with /bin/sh on the host and waits until it is done; false
// when not under Wine, when it could not start, or when it did not finish
// within a few seconds.
bool RunOnHost(const std::string& script);

}  // namespace orutest
