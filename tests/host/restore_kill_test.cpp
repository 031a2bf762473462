// Restores in groups killed at random moments, a run of restore_file
// commands through serve and a restore-since alike. Once the module has
// started again every shell is either back whole, or still in quarantine
// with its record and a copy the next restore puts back; a shell not back
// is never on the white list (the same shell planted there again would be
// allowed), and no staging file or copy without a record is left.
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <map>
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

const std::string& Host() {
  static const std::string host =
      oru::CDirCom(oru::CDirCom::currentAppPath()).absoluteFilePath(std::string("sorvane-host") + ExecutableSuffix());
  return host;
}

// The rows of a query on one of the store's databases, read by a connection
// of the test's own: each row's two columns.
std::vector<std::pair<std::string, std::string>> Rows(const std::string& file, const char* sql) {
  std::vector<std::pair<std::string, std::string>> rows;
  sqlite3* db = nullptr;
  sqlite3_stmt* stmt = nullptr;
  if (PathExists(file) && sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
      sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK) {
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      rows.emplace_back(std::string(static_cast<const char*>(sqlite3_column_blob(stmt, 0)),
                                    static_cast<std::size_t>(sqlite3_column_bytes(stmt, 0))),
                        reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1)));
    }
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return rows;
}

struct Shell {
  std::string name, path, bytes, md5;
};

const char* const kFolders[] = {"site/d0", "site/d1"};

// What the store and the site hold after a kill and the next start.
struct Judged {
  int violations = 0;
  int back = 0, backWithRecord = 0, quarantined = 0;
  std::string first;  // the first violation, told
  void Violation(const std::string& what) {
    if (violations++ == 0) first = what;
  }
};

Judged Judge(const TempAgent& agent, const std::vector<Shell>& shells) {
  Judged j;
  std::map<std::string, std::string> listed;
  for (const auto& row : Rows(agent.StoreRoot() + "/whitelist.db", "select path, md5 from white_list")) {
    listed[row.first] = row.second;
  }
  std::multimap<std::string, std::string> records;  // srcpath: stored name
  std::set<std::string> named;
  for (const auto& row :
       Rows(agent.StoreRoot() + "/vestradb/webshell.db", "select srcpath, quar_file from webshell_quarantine")) {
    records.emplace(row.first, row.second);
    named.insert(row.second);
  }
  std::set<std::string> copies;
  for (const auto& entry : std::filesystem::directory_iterator(agent.StoreRoot() + "/quarantine")) {
    copies.insert(entry.path().filename().string());
  }
  for (const Shell& shell : shells) {
    const auto recorded = records.equal_range(shell.path);
    bool hasCopy = false;
    for (auto r = recorded.first; r != recorded.second; ++r) hasCopy = hasCopy || copies.count(r->second) != 0;
    if (PathExists(shell.path)) {
      if (Md5Hex(ReadFileBytes(shell.path)) != shell.md5) j.Violation(shell.path + " is back, but not whole");
      ++(recorded.first == recorded.second ? j.back : j.backWithRecord);
      continue;
    }
    ++j.quarantined;
    if (!hasCopy) j.Violation(shell.path + " is neither back nor in the store with a record and a copy");
    const auto entry = listed.find(shell.path);
    if (entry != listed.end() && entry->second == shell.md5) j.Violation(shell.path + " is listed, and not back");
  }
  for (const std::string& copy : copies) {
    if (named.count(copy) == 0) j.Violation("the copy " + copy + " has no record");
  }
  for (const char* folder : kFolders) {
    for (const auto& entry : std::filesystem::directory_iterator(agent.Path(folder))) {
      const std::string name = entry.path().filename().string();
      bool known = false;
      for (const Shell& shell : shells) known = known || shell.name == name;
      if (!known) j.Violation("the site holds " + name);
    }
  }
  return j;
}

std::string Commands(const char* optype, const std::vector<Shell>& shells) {
  std::string input;
  for (std::size_t i = 0; i < shells.size(); ++i) {
    input +=
        "{\"to\":\"server\",\"doc\":" + ServerJson(optype, std::to_string(i), shells[i].md5, shells[i].path) + "}\n";
  }
  return input;
}

TEST(RestoreKillTest, AKilledGroupOfRestoresLeavesEveryShellBackOrInQuarantineAndNoneListedThatIsNotBack) {
  const int rounds = 14, count = 60;
  ASSERT_TRUE(PathExists(Host()));
  const struct {
    const char* what;
    bool serve;
  } ways[] = {{"serve of restore_file commands", true}, {"restore-since", false}};
  std::mt19937 rng(20261225);
  for (const auto& way : ways) {
    SCOPED_TRACE(way.what);
    RandomKiller killer(20261226);
    int kills = 0, violations = 0, back = 0, backWithRecord = 0, quarantined = 0;
    for (int round = 0; round <= rounds; ++round) {
      TempAgent agent;
      std::vector<Shell> shells;
      for (int i = 0; i < count; ++i) {
        Shell shell;
        shell.name = "shell" + std::to_string(i) + ".php";
        const std::string dir = agent.Path(kFolders[i % 2]);
        std::filesystem::create_directories(dir);
        shell.path = oru::CDirCom(dir).absoluteFilePath(shell.name);
        shell.bytes.assign(64 << 10, '\0');
        for (char& c : shell.bytes) c = static_cast<char>(rng());
        shell.md5 = Md5Hex(shell.bytes);
        WriteFileBytes(shell.path, shell.bytes);
        shells.push_back(shell);
      }
      const std::vector<std::string> serve = {"--agent-dir", agent.AgentDir(), "serve"};
      ASSERT_EQ(0, RunProgram(Host(), serve, Commands("quara_file", shells), agent.Path("")).exitCode);
      for (const Shell& shell : shells) ASSERT_FALSE(PathExists(shell.path)) << shell.path;

      const std::string inputFile = agent.Path("restores.in");
      WriteFileBytes(inputFile, Commands("restore_file", shells));
      killer.Starting();
      const std::vector<std::string> since = {"--agent-dir", agent.AgentDir(), "restore-since", "60"};
      StartedProgram host(Host(), way.serve ? serve : since, way.serve ? inputFile : std::string());
      ASSERT_TRUE(host.Started());
      if (killer.WaitOrKill(host)) ++kills;
      host.Wait();

      // The next start of the module, later than the killed run's last write.
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      EXPECT_EQ(0, RunProgram(Host(), serve, "", agent.Path("")).exitCode);
      const Judged judged = Judge(agent, shells);
      EXPECT_EQ(0, judged.violations) << "round " << round << ": " << judged.first;
      violations += judged.violations;
      back += judged.back;
      backWithRecord += judged.backWithRecord;
      quarantined += judged.quarantined;

      // What is still in quarantine goes back whole, and nothing is left
      // (a shell back beside its record is put back again over itself).
      EXPECT_EQ(
          0, RunProgram(Host(), {"--agent-dir", agent.AgentDir(), "restore-since", "60", "--force"}, "", agent.Path(""))
                 .exitCode);
      for (const Shell& shell : shells) {
        EXPECT_EQ(shell.md5, Md5Hex(ReadFileBytes(shell.path))) << "round " << round << ": " << shell.path;
      }
      EXPECT_TRUE(
          Rows(agent.StoreRoot() + "/vestradb/webshell.db", "select srcpath, quar_file from webshell_quarantine")
              .empty())
          << "round " << round;
    }
    std::cout << "restore kill test, " << way.what << ": " << kills << " kills of " << rounds << " runs of " << count
              << " restores; after the next start " << back << " shells back, " << backWithRecord
              << " back with their record still there, " << quarantined << " in quarantine; " << violations
              << " invariant violations\n";
    EXPECT_GE(kills, rounds / 2);
  }
}

}  // namespace
}  // namespace svtest
