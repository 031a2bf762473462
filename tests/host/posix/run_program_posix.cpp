/*
 * Runs programs for the tests with fork and execv, in two ways. RunProgram waits for the end under
 * a time limit and returns the exit code and the output, which pass through files in the scratch
 * directory. StartedProgram leaves the child running, its output discarded, until Wait or Kill
 * reaps it; a process id of 0 marks that there is no child left to reap.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "host/run_program.h"
#include "support/temp_agent.h"

namespace svtest {

const char* ExecutableSuffix() { return ""; }

ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args, const std::string& input,
                      const std::string& scratch, int timeoutSeconds) {
  // Files instead of pipes: the child can't block on a full pipe while the parent only waits. Runs
  // sharing a scratch directory overwrite each other's files.
  const std::string in = scratch + "/stdin", out = scratch + "/stdout", err = scratch + "/stderr";
  WriteFileBytes(in, input);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  ProgramRun run;
  const pid_t pid = fork();
  if (pid < 0) {
    run.err = "could not start " + program + ": errno " + std::to_string(errno);
    return run;
  }
  if (pid == 0) {
    const int fds[] = {open(in.c_str(), O_RDONLY), open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644),
                       open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644)};
    for (int i = 0; i < 3; ++i) {
      // _exit leaves alone the stdio buffers and exit handlers copied from the test, which exit
      // would flush and run a second time.
      if (fds[i] < 0 || dup2(fds[i], i) < 0) _exit(127);
      close(fds[i]);
    }
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  for (;;) {
    // WNOHANG returns 0 while the child runs, which lets the loop check the deadline every 5 ms or
    // so.
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0 || std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      run.err = done < 0 ? "lost the program: errno " + std::to_string(errno)
                         : "still running after " + std::to_string(timeoutSeconds) + " s: killed";
      return run;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // An exit code is 0 to 255, so -1 can only mean death by a signal.
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = ReadFileBytes(out);
  run.err = ReadFileBytes(err);
  return run;
}

StartedProgram::StartedProgram(const std::string& program, const std::vector<std::string>& args,
                               const std::string& inputFile) {
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid < 0) return;
  if (pid == 0) {
    const int null = open("/dev/null", O_RDWR);
    // Opened in the child, so a FIFO without a writer yet holds up the child and not the
    // constructor.
    const int in = inputFile.empty() ? null : open(inputFile.c_str(), O_RDONLY);
    for (int i = 0; i < 3; ++i) {
      const int fd = i == 0 ? in : null;
      if (fd < 0 || dup2(fd, i) < 0) _exit(127);
    }
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  // Set once fork succeeds; a failed execv shows up only as a child that exits with 127.
  m_id = pid;
}

StartedProgram::~StartedProgram() { Kill(); }

void StartedProgram::Wait() {
  if (m_id == 0) return;
  int status = 0;
  waitpid(static_cast<pid_t>(m_id), &status, 0);
  m_id = 0;
}

// True only if the child had not yet ended when checked. The id is cleared first, so a second call
// can't signal a process that has since been given the same number.
bool StartedProgram::Kill() {
  if (m_id == 0) return false;
  const pid_t pid = static_cast<pid_t>(m_id);
  int status = 0;
  m_id = 0;
  if (waitpid(pid, &status, WNOHANG) == pid) return false;
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return true;
}

}  // namespace svtest
