// A fleet folder made by the real sorvane-fleet, with its cluster of real
// nats-server nodes running, for one test; everything started is stopped
// and the folder removed at the end.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fleet/support/nats_client.h"
#include "fleet/support/nats_cluster.h"
#include "host/run_program.h"

namespace svtest::fleet {

// The sorvane-fleet of this build.
const char* FleetProgram();
// It, run to its end.
ProgramRun RunFleet(const std::vector<std::string>& args, const std::string& scratch, int timeout_seconds = 60);

class FleetFixture : public ::testing::Test {
 protected:
  // The agents init makes, and the number of nodes.
  explicit FleetFixture(std::vector<std::string> agents = {"web-1", "web-2"}, int nodes = 3)
      : agents_(std::move(agents)), nodes_(nodes) {}
  void SetUp() override;
  void TearDown() override;

  // sorvane-fleet --fleet F args...
  ProgramRun Fleet(const std::vector<std::string>& args, int timeout_seconds = 60);
  std::unique_ptr<NatsClient> ConnectAs(const ClientIdentity& who, std::string* error = nullptr);
  std::unique_ptr<NatsClient> ConnectAgent(const std::string& agent) { return ConnectAs(AgentIdentity(dir_, agent)); }
  std::unique_ptr<NatsClient> ConnectManagement() { return ConnectAs(ManagementIdentity(dir_)); }

  std::string root_;  // scratch, removed at the end
  std::string dir_;   // the fleet folder, root_/F
  std::vector<std::string> agents_;
  int nodes_;
  int base_ = 0;
  std::unique_ptr<NatsCluster> cluster_;
};

}  // namespace svtest::fleet
