// add-agent on a running cluster: the nodes reload, none restarts, and the
// new agent gets its commands.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "fleet/support/agent_pull.h"
#include "fleet/support/fleet_fixture.h"
#include "support/temp_agent.h"
#include "wire/conf.h"
#include "wire/layout.h"

namespace w = sorvane::fleet::wire;
using namespace svtest::fleet;

namespace {
class FleetAddAgent : public FleetFixture {};
}  // namespace

TEST_F(FleetAddAgent, NewAgentIsLetInWithoutARestart) {
  ASSERT_EQ(Fleet({"provision"}).exitCode, 0);
  const pid_t pids[] = {cluster_->Pid(1), cluster_->Pid(2), cluster_->Pid(3)};
  // Not in the fleet yet: init made no such folder.
  EXPECT_FALSE(svtest::PathExists(w::AgentDir(dir_, "web-3")));

  svtest::ProgramRun run = RunFleet({"add-agent", dir_, "web-3"}, root_);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "agent web-3 added; 3 running nodes reloaded\n");
  auto fleet = w::ReadFleetConf(w::PathJoin(dir_, w::kFleetConfFile));
  ASSERT_TRUE(fleet) << fleet.error();
  EXPECT_EQ(fleet->agents, (std::vector<std::string>{"web-1", "web-2", "web-3"}));
  // Sent before its consumer exists: the stream keeps it for the consumer.
  run = Fleet({"send", "web-3", R"({"cmd":"hello"})"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "web-3.1\n");
  ASSERT_EQ(Fleet({"provision"}).exitCode, 0);

  // Each node rereads its files a moment after the signal.
  SubscriptionPtr sub;
  std::unique_ptr<NatsClient> agent;
  std::string error;
  for (int i = 0; i < 100 && !sub; ++i) {
    agent = ConnectAgent("web-3");
    if (agent) sub = BindAgentConsumer(*agent, "web-3", &error);
    if (!sub) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(sub) << error;
  std::vector<MsgPtr> msgs = Fetch(sub.get(), 1, 5000);
  ASSERT_EQ(msgs.size(), 1u);
  auto key = ManagementKeyOf(dir_, "web-3");
  ASSERT_TRUE(key);
  auto checked = w::CheckCommand(*key, "web-3", CommandHeadersOf(msgs[0].get()), Body(msgs[0].get()));
  EXPECT_TRUE(checked) << checked.error();
  EXPECT_EQ(natsMsg_AckSync(msgs[0].get(), nullptr, nullptr), NATS_OK);

  for (int k = 1; k <= 3; ++k) EXPECT_EQ(cluster_->Pid(k), pids[k - 1]);
  for (int k = 1; k <= 3; ++k) EXPECT_NE(cluster_->Log(k).find("Reloaded"), std::string::npos) << k;
  // The old agents keep their access.
  std::unique_ptr<NatsClient> old_agent = ConnectAgent("web-1");
  ASSERT_TRUE(old_agent);
  EXPECT_TRUE(BindAgentConsumer(*old_agent, "web-1", &error)) << error;

  run = RunFleet({"add-agent", dir_, "web-3"}, root_);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("already"), std::string::npos) << run.err;
}

TEST_F(FleetAddAgent, StoppedNodesReadTheNewAgentWhenTheyStart) {
  cluster_->StopNode(3);
  svtest::ProgramRun run = RunFleet({"add-agent", dir_, "late"}, root_);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "agent late added; 2 running nodes reloaded\n");
  ASSERT_TRUE(cluster_->StartNode(3)) << cluster_->Error();
  // Only node 3, which never saw the signal.
  std::string error;
  std::unique_ptr<NatsClient> agent;
  for (int i = 0; i < 50 && !agent; ++i) {
    agent = NatsClient::Connect({"tls://127.0.0.1:" + std::to_string(cluster_->ClientPort(3))},
                                AgentIdentity(dir_, "late"), &error);
    if (!agent) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(agent) << error;
}
