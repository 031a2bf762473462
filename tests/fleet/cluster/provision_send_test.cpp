// init, the nodes started from their own configurations, provision, send
// and status, seen through the management's and an agent's own clients.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <set>
#include <thread>

#include "fleet/support/agent_pull.h"
#include "fleet/support/fleet_fixture.h"
#include "support/temp_agent.h"
#include "wire/conf.h"
#include "wire/layout.h"
#include "wire/names.h"

namespace w = sorvane::fleet::wire;
using namespace svtest::fleet;

namespace {

// Adds nothing to the fixture. Provisioning is left to the tests, since
// SendRefusesWhatItCannotSignOrDeliver needs a fleet whose streams do not exist yet.
class FleetProvisionSend : public FleetFixture {};

using sorvane::fleet::ConsumerInfoPtr;
using sorvane::fleet::StreamInfoPtr;

// The status is dropped because a failed lookup leaves `si` null, so the caller gets a null handle
// and tests that instead.
StreamInfoPtr StreamInfo(NatsClient& c, std::string_view name) {
  jsStreamInfo* si = nullptr;
  js_GetStreamInfo(&si, c.js(), std::string(name).c_str(), nullptr, nullptr);
  return StreamInfoPtr(si);
}

ConsumerInfoPtr ConsumerInfo(NatsClient& c, const std::string& agent) {
  jsConsumerInfo* ci = nullptr;
  // The temporary strings live until the end of this full expression, so the pointers from c_str()
  // stay valid for the whole call.
  js_GetConsumerInfo(&ci, c.js(), std::string(w::kCommandStream).c_str(), w::ConsumerName(agent).c_str(), nullptr,
                     nullptr);
  return ConsumerInfoPtr(ci);
}

// The nodes that hold the stream, once every replica has caught up.
std::set<std::string> CurrentPeers(NatsClient& c, std::string_view stream) {
  // Polls up to 100 times, 100 ms apart: about ten seconds plus the time of the requests. Running
  // out returns an empty set, which fails the caller's comparison with the three node names.
  for (int i = 0; i < 100; ++i) {
    StreamInfoPtr si = StreamInfo(c, stream);
    // While no leader is elected there is no peer list worth reading, so such a round only waits
    // and tries again.
    if (si && si->Cluster != nullptr && si->Cluster->Leader != nullptr) {
      // The server lists the leader apart from the replicas, so it is put in first: one leader and
      // two replicas make the three peers.
      std::set<std::string> peers{si->Cluster->Leader};
      bool current = true;
      for (int r = 0; r < si->Cluster->ReplicasLen; ++r) {
        peers.insert(si->Cluster->Replicas[r]->Name);
        current = current && si->Cluster->Replicas[r]->Current;
      }
      // `current` stays true when no replicas are listed at all, so the size must be checked as
      // well before the answer counts as complete.
      if (current && peers.size() == 3) return peers;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return {};
}

}  // namespace

TEST_F(FleetProvisionSend, ProvisionMakesStreamsOnThreeNodesAndEachAgentsConsumer) {
  svtest::ProgramRun run = Fleet({"provision"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out,
            "stream SORVANE_COMMANDS: 3 replicas\nstream SORVANE_REPLIES: 3 replicas\n"
            "consumer agent-web-1\nconsumer agent-web-2\n");

  std::unique_ptr<NatsClient> mgmt = ConnectManagement();
  ASSERT_TRUE(mgmt);
  const std::set<std::string> nodes{"node-1", "node-2", "node-3"};
  for (std::string_view name : {w::kCommandStream, w::kReplyStream}) {
    StreamInfoPtr si = StreamInfo(*mgmt, name);
    ASSERT_TRUE(si) << name;
    EXPECT_EQ(si->Config->Replicas, 3);
    EXPECT_EQ(si->Config->Storage, js_FileStorage);
    // The three nodes formed one cluster that holds every replica.
    EXPECT_EQ(CurrentPeers(*mgmt, name), nodes) << name;
  }
  // A work queue drops a command once it is acknowledged. The limits policy keeps replies after
  // they are read, so `replies` can print them again on a later run.
  EXPECT_EQ(StreamInfo(*mgmt, w::kCommandStream)->Config->Retention, js_WorkQueuePolicy);
  EXPECT_EQ(StreamInfo(*mgmt, w::kReplyStream)->Config->Retention, js_LimitsPolicy);
  for (const std::string& agent : agents_) {
    ConsumerInfoPtr ci = ConsumerInfo(*mgmt, agent);
    ASSERT_TRUE(ci) << agent;
    EXPECT_EQ(std::string(ci->Config->FilterSubject), w::CommandSubject(agent));
    EXPECT_EQ(ci->Config->AckPolicy, js_AckExplicit);
    // AckWait is in nanoseconds: 30 * 1000 * 1000 * 1000 is 30 seconds. That does not fit a 32-bit
    // int, hence the LL on the first factor.
    EXPECT_EQ(ci->Config->AckWait, 30LL * 1000 * 1000 * 1000);
  }

  // Again: nothing new, nothing lost.
  const int64_t created = StreamInfo(*mgmt, w::kCommandStream)->Created;
  // A command is stored before the second provision, so a stream deleted and made again would show
  // twice: by a new creation time and by a message count of 0 instead of 1.
  ASSERT_EQ(Fleet({"send", "web-1", "{}"}).exitCode, 0);
  run = Fleet({"provision"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  StreamInfoPtr after = StreamInfo(*mgmt, w::kCommandStream);
  EXPECT_EQ(after->Created, created);
  EXPECT_EQ(after->State.Msgs, 1u);
}

TEST_F(FleetProvisionSend, AgentPullsItsSignedCommandsInOrderAndStatusCountsThem) {
  ASSERT_EQ(Fleet({"provision"}).exitCode, 0);
  const std::string body1 = R"({"cmd":"quarantine","path":"/var/www/a.php"})";
  const std::string body2 = R"({"cmd":"restore","id":1})";
  svtest::ProgramRun run = Fleet({"send", "web-1", body1});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "web-1.1\n");
  run = Fleet({"send", "web-1", body2});
  EXPECT_EQ(run.out, "web-1.2\n");
  run = Fleet({"send-all", "{}"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // Numbers run separately for each agent: web-1 has already had 1 and 2 and gets 3, while web-2
  // gets its first.
  EXPECT_EQ(run.out, "web-1.3\nweb-2.1\n");

  run = Fleet({"status"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "web-1\tpending 3\tunacknowledged 0\nweb-2\tpending 1\tunacknowledged 0\n");

  // The agent, with nothing but its own folder.
  auto conf = w::ReadAgentConf(w::PathJoin(w::AgentDir(dir_, "web-1"), w::kAgentConfFile));
  ASSERT_TRUE(conf) << conf.error();
  EXPECT_EQ(conf->servers, cluster_->Urls());
  auto key = w::CommandVerifier::FromBase64(conf->management_key);
  ASSERT_TRUE(key);
  std::unique_ptr<NatsClient> agent = ConnectAgent("web-1");
  ASSERT_TRUE(agent);
  std::string error;
  SubscriptionPtr sub = BindAgentConsumer(*agent, "web-1", &error);
  ASSERT_TRUE(sub) << error;
  // Asks for more than the three commands sent, so that a surplus message would show up in the
  // count below.
  std::vector<MsgPtr> msgs = Fetch(sub.get(), 10, 5000);
  ASSERT_EQ(msgs.size(), 3u);
  const std::string bodies[] = {body1, body2, "{}"};
  for (std::size_t i = 0; i < msgs.size(); ++i) {
    EXPECT_EQ(Body(msgs[i].get()), bodies[i]);
    // The check uses the key from the agent's own agent.conf, so it also proves that this key
    // matches the one `send` signed with.
    auto checked = w::CheckCommand(key.value(), "web-1", CommandHeadersOf(msgs[i].get()), Body(msgs[i].get()));
    ASSERT_TRUE(checked) << checked.error();
    EXPECT_EQ(checked->seq, i + 1);
  }

  run = Fleet({"status"});
  // Pending includes commands fetched but not yet acknowledged: fetching moved web-1 from 3 and 0
  // to 3 and 3, and one acknowledgement then brings both down to 2.
  EXPECT_EQ(run.out, "web-1\tpending 3\tunacknowledged 3\nweb-2\tpending 1\tunacknowledged 0\n");
  // AckSync waits for the server's confirmation. With a plain acknowledgement the status run that
  // follows could still count the old state.
  ASSERT_EQ(natsMsg_AckSync(msgs[0].get(), nullptr, nullptr), NATS_OK);
  run = Fleet({"status"});
  EXPECT_EQ(run.out, "web-1\tpending 2\tunacknowledged 2\nweb-2\tpending 1\tunacknowledged 0\n");
  // The file holds the last number given out, 3, and acknowledging a command does not change it.
  EXPECT_EQ(svtest::ReadFileBytes(dir_ + "/management/seq/web-1"), "3\n");
}

TEST_F(FleetProvisionSend, SendsAtOnceToOneAgentTakeDistinctSequences) {
  ASSERT_EQ(Fleet({"provision"}).exitCode, 0);
  constexpr int kSends = 8;
  std::vector<svtest::ProgramRun> runs(kSends);
  std::vector<std::thread> threads;
  for (int i = 0; i < kSends; ++i) {
    const std::string scratch = root_ + "/send" + std::to_string(i);
    ASSERT_EQ(::mkdir(scratch.c_str(), 0700), 0);
    // `i` and `scratch` are copied because the loop moves on while the thread runs. `runs` is
    // shared by reference without a lock: it has its full size from the start and each thread
    // writes only its own element.
    threads.emplace_back([&, i, scratch] {
      runs[static_cast<std::size_t>(i)] =
          RunFleet({"--fleet", dir_, "send", "web-1", "{\"n\":" + std::to_string(i) + "}"}, scratch);
    });
  }
  for (std::thread& t : threads) t.join();
  std::set<std::string> ids;
  for (const svtest::ProgramRun& run : runs) {
    EXPECT_EQ(run.exitCode, 0) << run.err;
    ids.insert(run.out);
  }
  std::set<std::string> expected;
  for (int seq = 1; seq <= kSends; ++seq) expected.insert("web-1." + std::to_string(seq) + "\n");
  // The runs finish in no fixed order, so the ids are compared as a set. Two sends that took the
  // same number would leave fewer than eight ids in it.
  EXPECT_EQ(ids, expected);
  svtest::ProgramRun status = Fleet({"status"});
  EXPECT_EQ(status.out, "web-1\tpending 8\tunacknowledged 0\nweb-2\tpending 0\tunacknowledged 0\n");
}

// Node 1 is down while the second command is sent, and node 2 is killed once node 1 has been
// started again. Two of three nodes are up at either stage, and both commands must still reach the
// agent in order.
TEST_F(FleetProvisionSend, ANodeLostAndBackLosesNoCommand) {
  ASSERT_EQ(Fleet({"provision"}).exitCode, 0);
  ASSERT_EQ(Fleet({"send", "web-1", R"({"n":1})"}).exitCode, 0);
  cluster_->KillNode(1);
  // The other two still hold a majority: send waits out the election of a
  // new leader if the lost node led.
  svtest::ProgramRun run = Fleet({"send", "web-1", R"({"n":2})"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "web-1.2\n");
  ASSERT_TRUE(cluster_->StartNode(1)) << cluster_->Error();
  cluster_->KillNode(2);

  std::unique_ptr<NatsClient> agent = ConnectAgent("web-1");
  ASSERT_TRUE(agent);
  std::string error;
  SubscriptionPtr sub;
  std::vector<MsgPtr> msgs;
  // Binding and fetching may fail while a new leader is elected, so both are retried. Messages add
  // up over the rounds, as one fetch may bring only one of the two; a bound subscription is kept
  // for the next round.
  for (int i = 0; i < 50 && msgs.size() < 2; ++i) {
    if (!sub) sub = BindAgentConsumer(*agent, "web-1", &error);
    if (sub) {
      for (MsgPtr& m : Fetch(sub.get(), 2, 1000)) msgs.push_back(std::move(m));
    }
  }
  ASSERT_EQ(msgs.size(), 2u) << error;
  EXPECT_EQ(Body(msgs[0].get()), R"({"n":1})");
  EXPECT_EQ(Body(msgs[1].get()), R"({"n":2})");
}

TEST_F(FleetProvisionSend, SendRefusesWhatItCannotSignOrDeliver) {
  svtest::ProgramRun unprovisioned = Fleet({"send-all", "{}"});
  EXPECT_EQ(unprovisioned.exitCode, 1);
  EXPECT_NE(unprovisioned.err.find("no stream SORVANE_COMMANDS: run sorvane-fleet --fleet " + dir_ + " provision"),
            std::string::npos)
      << unprovisioned.err;
  ASSERT_EQ(Fleet({"provision"}).exitCode, 0);
  // Each case must fail with exit code 1 and its own message. `[1]` is valid JSON but no object,
  // so it is refused with the same words as text that does not parse.
  struct Case {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"send", "web-9", "{}"}, "agent 'web-9' is not in the fleet"},
      {{"send", "web-1", "{not json"}, "not a JSON object"},
      {{"send", "web-1", "[1]"}, "not a JSON object"},
      {{"replies", "web-9"}, "agent 'web-9' is not in the fleet"},
  };
  for (const Case& c : cases) {
    svtest::ProgramRun run = Fleet(c.args);
    EXPECT_EQ(run.exitCode, 1) << c.args[0];
    EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
  }
  // None took a number.
  EXPECT_FALSE(svtest::PathExists(dir_ + "/management/seq/web-1"));

  // With the cluster gone, nothing is reported sent.
  cluster_->StopAll();
  svtest::ProgramRun run = Fleet({"send", "web-1", "{}"});
  EXPECT_EQ(run.exitCode, 1);
  // On success `send` prints the command's id, so empty output is what shows that the command was
  // not reported as sent.
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("cannot connect"), std::string::npos) << run.err;
  run = Fleet({"status"});
  EXPECT_EQ(run.exitCode, 1);
}
