// A real agent process for the fleet's tests: sorvane-host --agent-dir A
// agent --fleet F/agents/ID, its stderr in a file, stopped by SIGTERM or
// killed by SIGKILL, and always gone when the object is.
#pragma once

#include <sys/types.h>

#include <string>

namespace svtest::fleet {

class AgentProcess {
 public:
  // Starts nothing yet.
  AgentProcess(std::string fleet_dir, std::string id, std::string agent_dir);
  ~AgentProcess();
  AgentProcess(const AgentProcess&) = delete;
  AgentProcess& operator=(const AgentProcess&) = delete;

  bool Start();
  // SIGTERM and the exit status (-1 when it did not end by itself in time
  // and was killed).
  int Stop();
  // SIGKILL, as a crash.
  void Kill();
  bool Running() const { return pid_ > 0; }

  const std::string& Id() const { return id_; }
  const std::string& AgentDir() const { return agent_dir_; }
  std::string Stderr() const;  // of every run so far
  // The agent's quarantine database.
  std::string Database() const { return agent_dir_ + "/globalcfg/vestradb/webshell.db"; }

 private:
  std::string fleet_dir_, id_, agent_dir_;
  pid_t pid_ = -1;
};

}  // namespace svtest::fleet
