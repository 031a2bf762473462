// The agent's link alone, on a real node that dies under it: a reply
// published while the link reconnects is refused, never kept and sent
// later, where it would land after the replies lost with the connection.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "fleet/agent/fleet_traffic.h"
#include "fleet/support/fleet_fixture.h"
#include "host/agent/nats_link.h"
#include "wire/conf.h"
#include "wire/layout.h"
#include "wire/names.h"

namespace w = sorvane::fleet::wire;
using namespace svtest::fleet;

namespace {

// With a single node, killing it leaves the link nowhere else to connect until that node is
// started again.
class NatsLinkTest : public FleetFixture {
 protected:
  NatsLinkTest() : FleetFixture({"web-1"}, 1) {}
};

// Until `done` or `seconds` are past.
template <typename Done>
bool WaitFor(Done done, int seconds) {
  // The condition is tested before the clock, so one that already holds succeeds even with 0
  // seconds.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

// The message id is built from the command and k, so two replies to one command differ:
// "web-1.1/0/t" and "web-1.1/1/t".
svhost::NatsLink::Outgoing ReplyOf(const std::string& command, int k, const std::string& type) {
  return {w::ReplySubject("web-1"),
          "{}",
          {{std::string(w::kHeaderMsgId), command + "/" + std::to_string(k) + "/t"},
           {std::string(w::kHeaderCommand), command},
           {std::string(w::kHeaderType), type}}};
}

TEST_F(NatsLinkTest, RepliesPublishedWhileTheLinkReconnectsAreRefusedAndNeverReachTheStream) {
  ASSERT_EQ(0, Fleet({"provision"}).exitCode);
  const std::string folder = dir_ + "/agents/web-1";
  const auto conf = w::ReadAgentConf(w::PathJoin(folder, w::kAgentConfFile));
  ASSERT_TRUE(conf.ok()) << conf.error();
  // Atomic because the state callback may run on another thread than the test, which polls both
  // flags.
  std::atomic<bool> down{false}, back{false};
  svhost::NatsLink link([&](const std::string& state) {
    if (state == "disconnected") down = true;
    // A prefix test, so any text after "(again)" is accepted.
    if (state.rfind("connected (again)", 0) == 0) back = true;
  });
  ASSERT_TRUE(link.Start({conf->id, conf->servers, w::PathJoin(folder, w::kCaFile), w::PathJoin(folder, w::kCertFile),
                          w::PathJoin(folder, w::kKeyFile)})
                  .ok());
  ASSERT_TRUE(WaitFor([&] { return link.Bind().ok(); }, 15));

  cluster_->KillNode(1);
  // Publishing before the link has noticed the loss would test a connection still thought to be
  // up, not one that is reconnecting.
  ASSERT_TRUE(WaitFor([&] { return down.load(); }, 15));
  EXPECT_FALSE(
      link.StartPublishing({ReplyOf("web-1.1", 0, "T_MSG_CMD_RSP"), ReplyOf("web-1.1", 1, "T_MSG_WARN")}).ok());

  ASSERT_TRUE(cluster_->StartNode(1)) << cluster_->Error();
  ASSERT_TRUE(WaitFor([&] { return back.load(); }, 30));
  // Connected again, replies go (once the restarted node's stream is up).
  const std::vector<svhost::NatsLink::Outgoing> later = {ReplyOf("web-1.2", 0, "T_MSG_CMD_RSP")};
  // Every try sends the same message id, so a try whose acknowledgement was lost does not add a
  // second reply. accepted is new each time and is read only after both calls succeeded.
  ASSERT_TRUE(WaitFor(
      [&] {
        std::vector<bool> accepted;
        return link.StartPublishing(later).ok() && link.AwaitPublished(later, accepted).ok() && accepted[0];
      },
      30));

  std::unique_ptr<NatsClient> mgmt = ConnectManagement();
  ASSERT_TRUE(mgmt);
  FleetTraffic traffic(dir_, *mgmt);
  ASSERT_TRUE(traffic.Ok()) << traffic.Error();
  std::vector<std::string> commands;
  for (const Reply& r : traffic.AllReplies()) commands.push_back(r.command);
  // Compares the whole stream, not just the presence of web-1.2: a refused web-1.1 reply sent late
  // would add an entry, and so would a web-1.2 stored twice.
  EXPECT_EQ(std::vector<std::string>{"web-1.2"}, commands);
}

}  // namespace
