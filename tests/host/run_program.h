// Runs another program of the build, as a user at a terminal would: with
// arguments, a standard input, and its outputs and exit code collected.
#pragma once

#include <cstdint>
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

// A program started without waiting for it, its outputs discarded: for tests
// that cut it short. Killing is SIGKILL on Linux and TerminateProcess on
// Windows: the program gets no chance to tidy up.
class StartedProgram {
 public:
  // `inputFile`, when given, is its standard input.
  StartedProgram(const std::string& program, const std::vector<std::string>& args,
                 const std::string& inputFile = std::string());
  // Kills the program if it still runs.
  ~StartedProgram();
  StartedProgram(const StartedProgram&) = delete;
  StartedProgram& operator=(const StartedProgram&) = delete;

  bool Started() const { return m_id != 0; }
  // Waits for the end.
  void Wait();
  // Kills the program unless it has ended; true when it was killed.
  bool Kill();

 private:
  std::intptr_t m_id = 0;  // the process id on Linux, the process handle on Windows
};

// "" or ".exe".
const char* ExecutableSuffix();

}  // namespace svtest
