// Runs another program of the build, as a user at a terminal would: with
// arguments, a standard input, and its outputs and exit code collected.
#pragma once

#include <string>
#include <vector>

namespace svtest {

struct ProgramRun {
  int exitCode = -1;  // -1 when the program could not be started or did not end
  std::string out, err;
};

// `scratch` is a directory for the streams' files. Gives up after
// `timeoutSeconds`.
ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args, const std::string& input,
                      const std::string& scratch, int timeoutSeconds = 120);

// "" or ".exe".
const char* ExecutableSuffix();

}  // namespace svtest
