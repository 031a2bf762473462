// The white list changed by processes of their own (tools/white_list_writer):
// two at once lose none of each other's changes, and one killed at random
// moments loses no change it acknowledged, leaves no change half made and
// leaves a list the next process reads and changes.
#include <sqlite3.h>

#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/random_kill.h"
#include "host/run_program.h"
#include "platform/oru/dir_com.h"
#include "support/temp_agent.h"
#include "support/white_list_rows.h"

namespace svtest {
namespace {

using Entries = std::map<std::string, std::string>;

// Beside the test program; taken before a scratch agent moves the app path.
const std::string& Writer() {
  static const std::string writer = oru::CDirCom(oru::CDirCom::currentAppPath())
                                        .absoluteFilePath(std::string("white_list_writer") + ExecutableSuffix());
  return writer;
}

std::vector<std::string> WriterArgs(const TempAgent& agent, const std::string& name, int count) {
  return {agent.AgentDir(), name, std::to_string(count), agent.Path(name + ".acks")};
}

// The changes a writer acknowledged, in order.
std::vector<int> Acks(const TempAgent& agent, const std::string& name) {
  std::vector<int> acks;
  std::istringstream lines(PathExists(agent.Path(name + ".acks")) ? ReadFileBytes(agent.Path(name + ".acks")) : "");
  for (int n = 0; lines >> n;) acks.push_back(n);
  return acks;
}

bool Has(const Entries& list, const std::string& name, int i, const char* which) {
  return list.count("/" + name + "/" + std::to_string(i) + "/" + which) != 0;
}

// What a writer's changes 0..made-1 leave: every b, and the last a.
std::string CheckChanges(const Entries& list, const std::string& name, int made) {
  for (int i = 0; i < made; ++i) {
    if (!Has(list, name, i, "b")) return "change " + std::to_string(i) + " is lost";
    if (Has(list, name, i, "a") != (i == made - 1)) return "change " + std::to_string(i + 1) + " is half made";
  }
  if (Has(list, name, made, "a") || Has(list, name, made, "b")) return "a change after the last is there";
  return "";
}

std::string StoreDb(const TempAgent& agent) { return agent.StoreRoot() + "/whitelist.db"; }

TEST(WhiteListProcesses, TwoWritersAtOnceLoseNothing) {
  ASSERT_TRUE(PathExists(Writer()));
  TempAgent agent;
  const int changes = 150;
  {
    StartedProgram p(Writer(), WriterArgs(agent, "p", changes));
    StartedProgram q(Writer(), WriterArgs(agent, "q", changes));
    ASSERT_TRUE(p.Started() && q.Started());
    p.Wait();
    q.Wait();
  }
  EXPECT_EQ(static_cast<std::size_t>(changes), Acks(agent, "p").size());
  EXPECT_EQ(static_cast<std::size_t>(changes), Acks(agent, "q").size());
  const Entries list = ListedIn(StoreDb(agent));
  EXPECT_EQ("", CheckChanges(list, "p", changes));
  EXPECT_EQ("", CheckChanges(list, "q", changes));
  EXPECT_EQ(static_cast<std::size_t>(2 * (changes + 1)), list.size());
}

TEST(WhiteListProcesses, KillsDuringChangesLoseNoAcknowledgedOne) {
  ASSERT_TRUE(PathExists(Writer()));
  const int rounds = 20, changes = 300;
  RandomKiller killer(20261224);
  int kills = 0, unacknowledged = 0;
  for (int round = 0; round <= rounds; ++round) {
    SCOPED_TRACE(round);
    TempAgent agent;
    killer.Starting();
    StartedProgram writer(Writer(), WriterArgs(agent, "w", changes));
    ASSERT_TRUE(writer.Started());
    if (killer.WaitOrKill(writer)) ++kills;  // round 0 goes to its end
    const std::vector<int> acks = Acks(agent, "w");
    for (std::size_t i = 0; i < acks.size(); ++i) ASSERT_EQ(static_cast<int>(i), acks[i]);
    const int acknowledged = static_cast<int>(acks.size());
    if (round == 0) {
      ASSERT_EQ(changes, acknowledged);
    }

    // The next process goes on from there: it opens the list (or makes it,
    // if the kill came before its table was made) and changes it.
    const ProgramRun next = RunProgram(Writer(), WriterArgs(agent, "next", 3), "", agent.Path(""));
    EXPECT_EQ(0, next.exitCode) << next.err;

    const Entries list = ListedIn(StoreDb(agent));
    EXPECT_EQ("", CheckChanges(list, "next", 3));
    // The change in flight when it was killed may have been made without
    // being acknowledged.
    const int made = acknowledged < changes && Has(list, "w", acknowledged, "b") ? acknowledged + 1 : acknowledged;
    unacknowledged += made - acknowledged;
    EXPECT_EQ("", CheckChanges(list, "w", made)) << acknowledged << " acknowledged";
  }
  std::cout << "white list crash test: " << kills << " kills, " << unacknowledged
            << " changes made but not acknowledged when killed\n";
  EXPECT_GE(kills, rounds / 2);  // most runs were cut short
}

}  // namespace
}  // namespace svtest
