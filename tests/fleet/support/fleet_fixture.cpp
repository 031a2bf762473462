#include "fleet/support/fleet_fixture.h"

#include "support/temp_agent.h"
#include "wire/conf.h"

namespace svtest::fleet {

const char* FleetProgram() { return SORVANE_FLEET_BIN; }

ProgramRun RunFleet(const std::vector<std::string>& args, const std::string& scratch, int timeout_seconds) {
  return RunProgram(FleetProgram(), args, "", scratch, timeout_seconds);
}

void FleetFixture::SetUp() {
  root_ = MakeTempDir();
  dir_ = root_ + "/F";
  base_ = FindFreeBase(nodes_);
  ASSERT_NE(base_, 0) << "no free loopback ports";
  ProgramRun init = RunFleet({"init", dir_, "--agents", sorvane::fleet::wire::JoinList(agents_), "--nodes",
                              std::to_string(nodes_), "--port", std::to_string(base_)},
                             root_);
  ASSERT_EQ(init.exitCode, 0) << init.err;
  cluster_ = std::make_unique<NatsCluster>(dir_, nodes_, base_);
  ASSERT_TRUE(cluster_->Start()) << cluster_->Error();
}

void FleetFixture::TearDown() {
  cluster_.reset();
  if (!root_.empty()) RemoveTree(root_);
}

ProgramRun FleetFixture::Fleet(const std::vector<std::string>& args, int timeout_seconds) {
  std::vector<std::string> all = {"--fleet", dir_};
  all.insert(all.end(), args.begin(), args.end());
  return RunFleet(all, root_, timeout_seconds);
}

std::unique_ptr<NatsClient> FleetFixture::ConnectAs(const ClientIdentity& who, std::string* error) {
  std::string why;
  std::unique_ptr<NatsClient> client = NatsClient::Connect(cluster_->Urls(), who, &why);
  if (error != nullptr) *error = why;
  return client;
}

}  // namespace svtest::fleet
