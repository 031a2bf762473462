/*
 * Forks and execs one agent and keeps at most one child per object. A pid_ above zero means a
 * child not yet reaped, and starting, stopping and killing all branch on it. Both ways of ending
 * reap the child before pid_ returns to -1, so the same object can be started again on the same
 * folder.
 */
#include "fleet/agent/agent_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

#include "support/temp_agent.h"

namespace svtest::fleet {

AgentProcess::AgentProcess(std::string fleet_dir, std::string id, std::string agent_dir)
    : fleet_dir_(std::move(fleet_dir)), id_(std::move(id)), agent_dir_(std::move(agent_dir)) {}

AgentProcess::~AgentProcess() { Kill(); }

bool AgentProcess::Start() {
  if (pid_ > 0) return true;
  const std::string err = agent_dir_ + ".stderr";
  const std::string folder = fleet_dir_ + "/agents/" + id_;
  std::vector<std::string> args = {SORVANE_HOST_BIN, "--agent-dir", agent_dir_, "agent", "--fleet", folder};
  // The pointers lead into the strings of args, which must stay unchanged until execv. Building
  // them before fork leaves the child only plain system calls, as other threads may hold locks at
  // the fork.
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(err.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (in < 0 || out < 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(out, 2);
    execv(argv[0], argv.data());
    // Reached only when execv failed; Start has already returned true, so 127 shows up in Stop.
    _exit(127);
  }
  pid_ = pid;
  return true;
}

int AgentProcess::Stop() {
  if (pid_ <= 0) return -1;
  kill(pid_, SIGTERM);
  int status = 0;
  for (int i = 0; i < 300; ++i) {
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  Kill();
  return -1;
}

void AgentProcess::Kill() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
}

std::string AgentProcess::Stderr() const {
  const std::string path = agent_dir_ + ".stderr";
  return PathExists(path) ? ReadFileBytes(path) : std::string();
}

}  // namespace svtest::fleet
