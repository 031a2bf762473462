// 50 real agents, each with its own store, take 5,000 commands (3,000
// quarantines of real files, then 2,000 restores of some of them) while
// agents are killed (SIGKILL) at random moments and started again, and one
// node of the three is killed and started again: every command is applied
// once (the files, the records and the replies show it) and every reply is
// in the reply stream once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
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

const int kAgents = 50;
const int kQuarantines = 60;  // per agent
const int kRestores = 40;     // per agent: the first files quarantined

std::vector<std::string> AgentIds() {
  std::vector<std::string> ids;
  for (int i = 0; i < kAgents; ++i) ids.push_back("web-" + std::to_string(100 + i));
  return ids;
}

// Kills a random running agent every few hundred milliseconds and starts it
// again a moment later, until stopped.
class AgentKiller {
 public:
  AgentKiller(std::vector<std::unique_ptr<AgentProcess>>& agents, std::uint32_t seed) : agents_(agents), rng_(seed) {}
  ~AgentKiller() { Stop(); }
  void Start() {
    stop_ = false;
    thread_ = std::thread([this] { Loop(); });
  }
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  int Kills() const { return kills_.load(); }

 private:
  void Loop() {
    std::uniform_int_distribution<int> who(0, static_cast<int>(agents_.size()) - 1);
    std::uniform_int_distribution<int> pause(100, 600);
    while (!stop_) {
      std::this_thread::sleep_for(std::chrono::milliseconds(pause(rng_)));
      AgentProcess& a = *agents_[static_cast<std::size_t>(who(rng_))];
      a.Kill();
      ++kills_;
      std::this_thread::sleep_for(std::chrono::milliseconds(pause(rng_) / 4));
      a.Start();
    }
  }
  std::vector<std::unique_ptr<AgentProcess>>& agents_;
  std::mt19937 rng_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::atomic<int> kills_{0};
};

class AgentChaosTest : public FleetFixture {
 protected:
  AgentChaosTest() : FleetFixture(AgentIds(), 3) {}
};

TEST_F(AgentChaosTest, EveryCommandIsAppliedOnceThroughKillsOfAgentsAndANode) {
  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(0, Fleet({"provision"}, 120).exitCode);
  std::unique_ptr<NatsClient> mgmt = ConnectManagement();
  ASSERT_TRUE(mgmt);
  FleetTraffic traffic(dir_, *mgmt);
  ASSERT_TRUE(traffic.Ok()) << traffic.Error();

  const std::vector<std::string> ids = AgentIds();
  std::vector<std::unique_ptr<AgentProcess>> agents;
  std::map<std::string, std::vector<std::string>> paths;
  std::map<std::string, std::vector<std::string>> bytes;
  for (const std::string& id : ids) {
    agents.push_back(std::make_unique<AgentProcess>(dir_, id, root_ + "/" + id));
    for (int i = 0; i < kQuarantines; ++i) {
      const std::string dir = root_ + "/" + id + "/www/d" + std::to_string(i % 4);
      std::filesystem::create_directories(dir);
      paths[id].push_back(dir + "/s" + std::to_string(i) + ".php");
      bytes[id].push_back("<?php /* " + id + " " + std::to_string(i) + " */ system($_GET['c']); ?>\n");
      svtest::WriteFileBytes(paths[id].back(), bytes[id].back());
    }
  }
  for (auto& a : agents) ASSERT_TRUE(a->Start());

  const std::uint32_t seed = static_cast<std::uint32_t>(std::random_device{}());
  std::cout << "seed " << seed << "\n";
  AgentKiller killer(agents, seed);

  // Phase one: the quarantines, with a node killed and started again while
  // they go out. Phase two, once every one is acknowledged: the restores
  // (a restore overtaking its quarantine after a kill would find nothing).
  for (int phase = 0; phase < 2; ++phase) {
    killer.Start();
    const int first = phase == 0 ? 0 : kQuarantines;
    const int count = phase == 0 ? kQuarantines : kRestores;
    for (int i = 0; i < count; ++i) {
      if (phase == 0 && i == count / 3) cluster_->KillNode(2);
      if (phase == 0 && i == 2 * count / 3) {
        ASSERT_TRUE(cluster_->StartNode(2)) << cluster_->Error();
      }
      for (std::size_t a = 0; a < ids.size(); ++a) {
        const std::string& id = ids[a];
        const std::uint64_t seq = static_cast<std::uint64_t>(first + i + 1);
        const std::string md5 = Md5Of(bytes[id][static_cast<std::size_t>(i)]);
        const std::string json = phase == 0
                                     ? QuarantineJson(std::to_string(seq), paths[id][static_cast<std::size_t>(i)], md5)
                                     : RestoreJson(std::to_string(seq), paths[id][static_cast<std::size_t>(i)], md5);
        ASSERT_FALSE(traffic.Send(id, seq, json).empty()) << id << " " << seq;
      }
    }
    // Kills go on for a while after the last command went out.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    killer.Stop();
    for (auto& a : agents) ASSERT_TRUE(a->Start());
    // A command a killed agent held comes again after its 30 s.
    ASSERT_TRUE(traffic.WaitAllAcknowledged(ids, 240)) << "phase " << phase;
  }
  int repeats = 0;
  for (auto& a : agents) {
    EXPECT_EQ(0, a->Stop()) << a->Id();
    const std::string err = a->Stderr();
    for (std::size_t at = err.find("answered from the store"); at != std::string::npos;
         at = err.find("answered from the store", at + 1)) {
      ++repeats;
    }
  }

  // Files and records: the first kRestores files back with their bytes
  // and no record, the rest gone with one record each.
  for (const std::string& id : ids) {
    const std::string db = root_ + "/" + id + "/globalcfg/vestradb/webshell.db";
    for (int i = 0; i < kQuarantines; ++i) {
      SCOPED_TRACE(id + " " + std::to_string(i));
      const std::string& path = paths[id][static_cast<std::size_t>(i)];
      if (i < kRestores) {
        ASSERT_TRUE(svtest::PathExists(path));
        EXPECT_EQ(bytes[id][static_cast<std::size_t>(i)], svtest::ReadFileBytes(path));
        EXPECT_EQ(0, svtest::CountRecordsOf(db, path));
      } else {
        EXPECT_FALSE(svtest::PathExists(path));
        EXPECT_EQ(1, svtest::CountRecordsOf(db, path));
      }
    }
  }

  // Replies: each command's, under its own ids, once; each an "ok".
  std::map<std::string, int> seen;
  std::map<std::string, std::vector<std::string>> types;
  for (const Reply& r : traffic.AllReplies()) {
    ++seen[r.msg_id];
    types[r.command].push_back(r.type);
    EXPECT_NE(w::kRefusedType, r.type) << r.command << " " << r.body;
    EXPECT_EQ(w::ReplySubject(r.command.substr(0, r.command.rfind('.'))), r.subject);
    if (r.type == "T_MSG_CMD_RSP") {
      EXPECT_NE(std::string::npos, r.body.find("_file ok\"")) << r.command << " " << r.body;
    }
  }
  for (const auto& s : seen) EXPECT_EQ(1, s.second) << s.first;
  const std::vector<std::string> quarantined = {"T_MSG_CMD_RSP", "T_MSG_WARN"};
  const std::vector<std::string> restored = {"T_MSG_CMD_RSP"};
  ASSERT_EQ(static_cast<std::size_t>(kAgents * (kQuarantines + kRestores)), types.size());
  for (const std::string& id : ids) {
    for (int seq = 1; seq <= kQuarantines + kRestores; ++seq) {
      const std::string key = w::FormatMessageId(id, static_cast<std::uint64_t>(seq));
      EXPECT_EQ(seq <= kQuarantines ? quarantined : restored, types[key]) << key;
    }
  }
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started);
  std::cout << kAgents * (kQuarantines + kRestores) << " commands, " << killer.Kills()
            << " agent kills, one node kill, " << repeats << " commands answered from a store, " << seen.size()
            << " replies, " << seconds.count() << " s\n";
}

}  // namespace
