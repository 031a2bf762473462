// Kills during a batch of quarantines leave copies that no record names yet
// (written, not yet committed) and holding folders beside the shells; the
// next start of the host clears both.
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "host/random_kill.h"
#include "host/run_program.h"
#include "platform/oru/dir_com.h"
#include "support/temp_agent.h"
#include "support/test_text.h"

namespace svtest {
namespace {

// Resolved on the first call and kept, so that call has to come before a TempAgent exists, since
// the agent moves the program directory; the test makes it in its opening assertion.
const std::string& Host() {
  static const std::string host =
      oru::CDirCom(oru::CDirCom::currentAppPath()).absoluteFilePath(std::string("sorvane-host") + ExecutableSuffix());
  return host;
}

// The stored names the records give, as "<kind>/<name>".
std::set<std::string> RecordedCopies(const TempAgent& agent) {
  std::set<std::string> names;
  sqlite3* db = nullptr;
  const std::string file = agent.StoreRoot() + "/vestradb/webshell.db";
  // Read-only, so a missing database fails to open instead of being created. The set then stays
  // empty and each copy on disk counts as an orphan.
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "select quar_file, quara_type from webshell_quarantine", -1, &stmt, nullptr) ==
        SQLITE_OK) {
      while (sqlite3_step(stmt) == SQLITE_ROW) {
        // Column 1 is the kind and column 0 the name: quara_type 1 with quar_file "abc" gives
        // "1/abc".
        names.insert(std::to_string(sqlite3_column_int(stmt, 1)) + "/" +
                     reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
      }
    }
    sqlite3_finalize(stmt);
  }
  // SQLite usually hands out a handle even when the open fails, so the close stands outside the
  // if.
  sqlite3_close(db);
  return names;
}

// Files in the store's copy folders that no record names.
int OrphanCopies(const TempAgent& agent) {
  const std::set<std::string> named = RecordedCopies(agent);
  int n = 0;
  // The position is the quara_type of the records: 0 for /quarantine, 1 for /quara_hex. A record
  // for "0/abc" therefore doesn't cover a file abc in /quara_hex.
  const char* const dirs[] = {"/quarantine", "/quara_hex"};
  for (int kind = 0; kind < 2; ++kind) {
    for (const auto& entry : std::filesystem::directory_iterator(agent.StoreRoot() + dirs[kind])) {
      if (named.count(std::to_string(kind) + "/" + entry.path().filename().string()) == 0) ++n;
    }
  }
  return n;
}

int HoldingFolders(const std::string& dir) {
  int n = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    // rfind with position 0 tests for a prefix only; the name may go on in any way.
    if (entry.path().filename().string().rfind(".sorvane-", 0) == 0) ++n;
  }
  return n;
}

// Each round quarantines a batch in a fresh agent, kills the serve part way, counts what is left,
// then starts serve again and expects both counts to be zero.
TEST(OrphanKillTest, TheNextStartLeavesNoOrphanCopyAndNoHoldingFolder) {
  const int rounds = 16, files = 40;
  ASSERT_TRUE(PathExists(Host()));
  std::mt19937 rng(20261225);
  RandomKiller killer(20261226);
  int kills = 0, orphansAtKill = 0, heldAtKill = 0, orphansAfter = 0, heldAfter = 0;
  // The bound is inclusive: 0 to 16 makes 17 runs.
  for (int round = 0; round <= rounds; ++round) {
    TempAgent agent;
    std::string input;
    for (int i = 0; i < files; ++i) {
      // 64 KiB of seeded random bytes for each file, so the contents differ from file to file but
      // repeat from one test run to the next.
      std::string bytes(64 << 10, '\0');
      for (char& c : bytes) c = static_cast<char>(rng());
      const std::string dir = agent.Path("site/d" + std::to_string(i % 2));
      std::filesystem::create_directories(dir);
      const std::string path = oru::CDirCom(dir).absoluteFilePath("f" + std::to_string(i) + ".php");
      WriteFileBytes(path, bytes);
      input += "{\"to\":\"server\",\"doc\":" + ServerJson("quara_file", std::to_string(i), Md5Hex(bytes), path) + "}\n";
    }
    const std::string inputFile = agent.Path("serve.in");
    WriteFileBytes(inputFile, input);
    // A complete run first, so that even an early kill hits a store already in use;
    // directory_iterator in OrphanCopies throws if a copy folder is missing.
    const ProgramRun setUp = RunProgram(Host(), {"--agent-dir", agent.AgentDir(), "cleanup"}, "", agent.Path(""));
    ASSERT_EQ(0, setUp.exitCode) << "round " << round << ": " << setUp.err;
    killer.Starting();
    // Declared after agent and so destroyed before it: an early return kills and reaps the process
    // before the agent goes.
    StartedProgram host(Host(), {"--agent-dir", agent.AgentDir(), "serve"}, inputFile);
    ASSERT_TRUE(host.Started());
    if (killer.WaitOrKill(host)) ++kills;
    host.Wait();
    // Only summed for the printout, not asserted, because a kill can fall at a moment when nothing
    // is left over.
    orphansAtKill += OrphanCopies(agent);
    for (const char* d : {"site/d0", "site/d1"}) heldAtKill += HoldingFolders(agent.Path(d));
    // The next start comes later than the killed run's last write, as it
    // does in the field.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // With empty input serve reads no command and ends, so whatever disappears was cleared by the
    // start itself.
    const ProgramRun next = RunProgram(Host(), {"--agent-dir", agent.AgentDir(), "serve"}, "", agent.Path(""));
    EXPECT_EQ(0, next.exitCode) << "round " << round << ": " << next.err;
    const int orphans = OrphanCopies(agent);
    int held = 0;
    for (const char* d : {"site/d0", "site/d1"}) held += HoldingFolders(agent.Path(d));
    EXPECT_EQ(0, orphans) << "round " << round;
    EXPECT_EQ(0, held) << "round " << round;
    orphansAfter += orphans;
    heldAfter += held;
  }
  std::cout << "orphan kill test: " << kills << " kills of a serve of " << files
            << " quarantines; left by the kills: " << orphansAtKill << " orphan copies, " << heldAtKill
            << " holding folders; after the next start: " << orphansAfter << " orphan copies, " << heldAfter
            << " holding folders\n";
  // Runs that finish before their kill prove nothing about leftovers; at least 16 / 2 = 8 must
  // really have been killed.
  EXPECT_GE(kills, rounds / 2);
}

}  // namespace
}  // namespace svtest
