// A real agent on a real three-node cluster, started after its commands
// were sent: it works through its backlog in order (checked several at a
// time); a command signed for another agent and published to its subject
// amid them is refused, reported and acknowledged, and changes nothing;
// SIGTERM ends it with status 0.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "fleet/agent/agent_process.h"
#include "fleet/agent/fleet_traffic.h"
#include "fleet/support/fleet_fixture.h"
#include "support/record_rows.h"
#include "support/temp_agent.h"
#include "wire/names.h"

namespace w = sorvane::fleet::wire;
using namespace svtest::fleet;

namespace {

class AgentBacklogTest : public FleetFixture {
 protected:
  AgentBacklogTest() : FleetFixture({"web-1", "web-2"}, 3) {}

  // A web shell of its own under the agent's web root.
  std::string MakeShell(const std::string& agent, int i) {
    const std::string dir = root_ + "/" + agent + "/www/site" + std::to_string(i % 3);
    std::filesystem::create_directories(dir);
    const std::string path = dir + "/shell" + std::to_string(i) + ".php";
    svtest::WriteFileBytes(path, "<?php eval($_POST['x" + std::to_string(i) + "']); ?>\n");
    return path;
  }
};

TEST_F(AgentBacklogTest, AnAgentStartedLateGetsItsBacklogInOrderAndRefusesACopiedCommand) {
  ASSERT_EQ(0, Fleet({"provision"}).exitCode);
  std::unique_ptr<NatsClient> mgmt = ConnectManagement();
  ASSERT_TRUE(mgmt);
  FleetTraffic traffic(dir_, *mgmt);
  ASSERT_TRUE(traffic.Ok()) << traffic.Error();

  // Each file quarantined, restored and quarantined again: out of order,
  // a restore would find no record, or a quarantine no file.
  const int kFiles = 10;
  std::vector<std::string> paths, md5s, sent;
  std::uint64_t seq = 0;
  for (int i = 0; i < kFiles; ++i) {
    paths.push_back(MakeShell("web-1", i));
    md5s.push_back(Md5Of(svtest::ReadFileBytes(paths.back())));
  }
  // A command signed for web-2, published to web-1's subject with its
  // headers, amid the backlog: the broker lets the management do that,
  // the agent must not take it, nor let its refusal fall on another.
  const std::string victim = MakeShell("web-1", 99);
  for (int round = 0; round < 3; ++round) {
    if (round == 1) {
      ASSERT_TRUE(
          traffic.SendCopy("web-2", 1, QuarantineJson("x", victim, Md5Of(svtest::ReadFileBytes(victim))), "web-1"));
    }
    for (int i = 0; i < kFiles; ++i) {
      const std::string idx = std::to_string(seq + 1);
      const std::string json =
          round == 1 ? RestoreJson(idx, paths[i], md5s[i]) : QuarantineJson(idx, paths[i], md5s[i]);
      sent.push_back(traffic.Send("web-1", ++seq, json));
      ASSERT_FALSE(sent.back().empty());
    }
  }
  EXPECT_EQ(static_cast<std::int64_t>(sent.size() + 1), traffic.Outstanding("web-1"));

  AgentProcess agent(dir_, "web-1", root_ + "/web-1");
  ASSERT_TRUE(agent.Start());
  ASSERT_TRUE(traffic.WaitAllAcknowledged({"web-1"}, 60)) << agent.Stderr();
  EXPECT_EQ(0, agent.Stop()) << agent.Stderr();

  for (int i = 0; i < kFiles; ++i) {
    EXPECT_FALSE(svtest::PathExists(paths[i])) << paths[i];
    EXPECT_EQ(1, svtest::CountRecordsOf(agent.Database(), paths[i])) << paths[i];
  }
  EXPECT_TRUE(svtest::PathExists(victim));
  EXPECT_EQ(0, svtest::CountRecordsOf(agent.Database(), victim));

  // The replies, in the order of the commands: each command's under its
  // own ids, every one an "ok".
  std::vector<std::string> commands;
  std::map<std::string, int> ids;
  std::vector<Reply> refused;
  for (const Reply& r : traffic.AllReplies()) {
    EXPECT_EQ(w::ReplySubject("web-1"), r.subject);
    ++ids[r.msg_id];
    if (r.type == w::kRefusedType) {
      refused.push_back(r);
      continue;
    }
    if (commands.empty() || commands.back() != r.command) commands.push_back(r.command);
    if (r.type == "T_MSG_CMD_RSP") {
      EXPECT_NE(std::string::npos, r.body.find("_file ok\"")) << r.command << r.body;
    }
  }
  EXPECT_EQ(sent, commands);
  for (const auto& id : ids) EXPECT_EQ(1, id.second) << id.first;
  ASSERT_EQ(1u, refused.size());
  EXPECT_EQ(0u, refused[0].command.rfind("seq:", 0)) << refused[0].command;
  EXPECT_NE(std::string::npos, refused[0].body.find("not to this agent")) << refused[0].body;
  EXPECT_NE(std::string::npos, agent.Stderr().find("refused")) << agent.Stderr();
  EXPECT_NE(std::string::npos, agent.Stderr().find("fetched")) << agent.Stderr();
}

}  // namespace
