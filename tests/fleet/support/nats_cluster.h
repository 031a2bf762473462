// Real nats-server nodes of a fleet folder for tests: started from the
// folder's own F/nodes/nK.conf, on loopback ports that parallel test
// programs do not share, and always stopped again (the destructor stops
// what is left; a node also dies with the test program that started it).
#pragma once

#include <sys/types.h>
#include <string>
#include <vector>

namespace svtest::fleet {

// A BASE for `sorvane-fleet init --port`: the client ports BASE..BASE+N-1
// and the route ports BASE+100.. were all free to bind on 127.0.0.1 a
// moment ago. Differs between processes and between calls.
int FindFreeBase(int nodes);

class NatsCluster {
 public:
  // Starts nothing yet; `fleet_dir` as made by sorvane-fleet init.
  NatsCluster(std::string fleet_dir, int nodes, int base);
  ~NatsCluster();
  NatsCluster(const NatsCluster&) = delete;
  NatsCluster& operator=(const NatsCluster&) = delete;

  // Starts every node, then waits until the management can use JetStream
  // (a metadata leader elected). False, with Error() set, if not in time.
  bool Start(int timeout_seconds = 30);
  // Node k (1..N): nats-server -c F/nodes/nk.conf, its output in
  // F/nodes/nk.log; true once its client port accepts connections.
  bool StartNode(int k, int timeout_seconds = 15);
  // SIGTERM and a wait (SIGKILL after 10 s).
  void StopNode(int k);
  // SIGKILL, as a crash.
  void KillNode(int k);
  void StopAll();

  bool Running(int k) const { return pids_[static_cast<std::size_t>(k - 1)] > 0; }
  pid_t Pid(int k) const { return pids_[static_cast<std::size_t>(k - 1)]; }
  int ClientPort(int k) const { return base_ + k - 1; }
  std::vector<std::string> Urls() const;  // tls://127.0.0.1:P of every node
  std::string Log(int k) const;
  const std::string& Error() const { return error_; }

 private:
  void Stop(int k, int signal);
  std::string dir_;
  int nodes_;
  int base_;
  std::vector<pid_t> pids_;
  std::string error_;
};

// True when a TCP connection to 127.0.0.1:port succeeds.
bool PortAccepts(int port);

}  // namespace svtest::fleet
