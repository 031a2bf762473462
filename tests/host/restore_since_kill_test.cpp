// restore-since killed once its first file is back: the shells still in
// quarantine must not stay on the white list (the same shell planted there
// again would be allowed), and no staging file holding a shell may stay in
// the site, once the module has started again.
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "host/run_program.h"
#include "platform/oru/dir_com.h"
#include "support/temp_agent.h"
#include "support/test_text.h"

namespace svtest {
namespace {

const std::string& Host() {
  static const std::string host =
      oru::CDirCom(oru::CDirCom::currentAppPath()).absoluteFilePath(std::string("sorvane-host") + ExecutableSuffix());
  return host;
}

// path -> md5 of the white list, read by a connection of the test's own.
std::map<std::string, std::string> WhiteList(const TempAgent& agent) {
  std::map<std::string, std::string> rows;
  const std::string file = agent.StoreRoot() + "/whitelist.db";
  sqlite3* db = nullptr;
  sqlite3_stmt* stmt = nullptr;
  if (PathExists(file) && sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
      sqlite3_prepare_v2(db, "select path, md5 from white_list", -1, &stmt, nullptr) == SQLITE_OK) {
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      rows[std::string(static_cast<const char*>(sqlite3_column_blob(stmt, 0)),
                       static_cast<std::size_t>(sqlite3_column_bytes(stmt, 0)))] =
          reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1));
    }
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return rows;
}

struct Shell {
  std::string name, path, bytes, md5;
};

// Entries of the site that are none of the shells: staging files.
std::vector<std::string> Strangers(const TempAgent& agent, const std::vector<Shell>& shells) {
  std::vector<std::string> strangers;
  for (const auto& entry : std::filesystem::directory_iterator(agent.Path("site"))) {
    const std::string name = entry.path().filename().string();
    bool known = false;
    for (const Shell& shell : shells) known = known || shell.name == name;
    if (!known) strangers.push_back(name);
  }
  return strangers;
}

// The shells that are not back and are still listed with their checksum.
int ListedWhileQuarantined(const TempAgent& agent, const std::vector<Shell>& shells) {
  const std::map<std::string, std::string> listed = WhiteList(agent);
  int n = 0;
  for (const Shell& shell : shells) {
    const auto entry = listed.find(shell.path);
    if (!PathExists(shell.path) && entry != listed.end() && entry->second == shell.md5) ++n;
  }
  return n;
}

TEST(RestoreSinceKillTest, AKilledRestoreSinceLeavesNoShellListedAndNoStagingFile) {
  const int rounds = 30, count = 5;
  ASSERT_TRUE(PathExists(Host()));
  std::mt19937 rng(20261225);
  std::chrono::microseconds perFile{0};
  int kills = 0, leftListed = 0, leftStaging = 0, wrong = 0;
  for (int round = 0; round <= rounds; ++round) {
    TempAgent agent;
    std::filesystem::create_directories(agent.Path("site"));
    std::vector<Shell> shells;
    std::string input;
    for (int i = 0; i < count; ++i) {
      Shell shell;
      shell.name = "shell" + std::to_string(i) + ".php";
      shell.path = oru::CDirCom(agent.Path("site")).absoluteFilePath(shell.name);
      shell.bytes.assign(4 << 20, '\0');
      for (char& c : shell.bytes) c = static_cast<char>(rng());
      shell.md5 = Md5Hex(shell.bytes);
      WriteFileBytes(shell.path, shell.bytes);
      input += "{\"to\":\"server\",\"doc\":" + ServerJson("quara_file", std::to_string(i), shell.md5, shell.path) +
               "}\n";
      shells.push_back(shell);
    }
    const std::vector<std::string> serve = {"--agent-dir", agent.AgentDir(), "serve"};
    ASSERT_EQ(0, RunProgram(Host(), serve, input, agent.Path("")).exitCode);
    for (const Shell& shell : shells) ASSERT_FALSE(PathExists(shell.path)) << shell.path;

    const auto started = std::chrono::steady_clock::now();
    StartedProgram host(Host(), {"--agent-dir", agent.AgentDir(), "restore-since", "60"});
    ASSERT_TRUE(host.Started());
    if (round == 0) {
      // Goes to its end and tells how long one file takes.
      host.Wait();
      perFile = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started) /
                count;
      for (const Shell& shell : shells) EXPECT_EQ(shell.bytes, ReadFileBytes(shell.path)) << shell.path;
      continue;
    }
    // Once the first file is back, at a moment within the next file's span.
    bool firstBack = false;
    while (!firstBack && std::chrono::steady_clock::now() - started < std::chrono::seconds(60)) {
      for (const Shell& shell : shells) firstBack = firstBack || PathExists(shell.path);
      if (!firstBack) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ASSERT_TRUE(firstBack) << "round " << round;
    std::this_thread::sleep_for(
        std::chrono::microseconds(std::uniform_int_distribution<long long>(0, perFile.count())(rng)));
    if (host.Kill()) ++kills;
    leftListed += ListedWhileQuarantined(agent, shells);
    if (!Strangers(agent, shells).empty()) ++leftStaging;

    // The next start of the module (a command that sets the store up; the
    // path was never listed, so it answers that it is not).
    EXPECT_EQ(1, RunProgram(Host(), {"--agent-dir", agent.AgentDir(), "disallow", agent.Path("never-listed")}, "",
                            agent.Path(""))
                     .exitCode);
    const int listed = ListedWhileQuarantined(agent, shells);
    const std::vector<std::string> strangers = Strangers(agent, shells);
    for (const Shell& shell : shells) {
      if (PathExists(shell.path)) {
        EXPECT_EQ(shell.md5, Md5Hex(ReadFileBytes(shell.path))) << shell.path;
      }
    }
    if (listed != 0 || !strangers.empty()) {
      ++wrong;
      ADD_FAILURE() << "round " << round << ": " << listed << " shells in quarantine still listed, "
                    << strangers.size() << " other entries in the site" << (strangers.empty() ? "" : ", first ")
                    << (strangers.empty() ? "" : strangers.front());
    }
  }
  std::cout << "restore-since kill test: " << kills << " kills of " << rounds << " runs after their first file, "
            << leftListed << " shells in quarantine listed and " << leftStaging
            << " staging files left right after the kills, " << wrong
            << " rounds with a shell listed or a staging file left after the next start\n";
  EXPECT_GE(kills, rounds / 2);
}

}  // namespace
}  // namespace svtest
