// The host killed (SIGKILL, TerminateProcess) at random moments of a
// quarantine and of a restore of a large file, many times over. After every kill the file is at
// its path with all its bytes, or a record has a stored copy that decodes to
// them; a file at the path is never a part of one; and the next start of
// the module works.
#include <sqlite3.h>

#include <filesystem>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/random_kill.h"
#include "host/run_program.h"
#include "platform/oru/algorithm_util.h"
#include "platform/oru/dir_com.h"
#include "support/temp_agent.h"
#include "support/test_text.h"

namespace svtest {
namespace {

// Beside the test program; taken before a scratch agent moves the app path.
const std::string& Host() {
  static const std::string host =
      oru::CDirCom(oru::CDirCom::currentAppPath()).absoluteFilePath(std::string("sorvane-host") + ExecutableSuffix());
  return host;
}

// The MD5 of what a stored copy stands for; empty when it does not decode.
std::string DecodedMd5(const std::string& stored) {
  if (!PathExists(stored)) return "";
  const std::string text = ReadFileBytes(stored);
  std::string bytes;
  for (std::size_t at = 0; at < text.size(); at += 10924) {
    const std::string block = oru::CAlgorithmUtil::fromBase64(text.substr(at, 10924));
    if (block.empty()) return "";
    bytes += block;
  }
  return Md5Hex(bytes);
}

// Entries beside `file` in the scratch site folder.
int OtherEntries(const TempAgent& agent, const std::string& file) {
  int n = 0;
  for (const auto& entry : std::filesystem::directory_iterator(agent.Path("site"))) {
    if (entry.path().filename().string() != file) ++n;
  }
  return n;
}

// Holding folders a removal left in `dir` (a kill half way through it).
int HoldingFolders(const std::string& dir) {
  int n = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().filename().string().rfind(".sorvane-", 0) == 0) ++n;
  }
  return n;
}

class Crash {
 public:
  Crash(const TempAgent& agent, const std::string& path, const std::string& md5)
      : m_agent(agent), m_path(path), m_md5(md5) {}

  // Empty when nothing is lost, else what is wrong.
  std::string Check() const {
    const bool inPlace = PathExists(m_path);
    if (inPlace && Md5Hex(ReadFileBytes(m_path)) != m_md5) return "a part of the file is at its path";
    if (inPlace || StoredCopyDecodes()) return "";
    return "the file is neither in place nor in the store";
  }

 private:
  bool StoredCopyDecodes() const {
    sqlite3* db = nullptr;
    const std::string file = m_agent.StoreRoot() + "/vestradb/webshell.db";
    bool found = false;
    if (PathExists(file) && sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
      sqlite3_stmt* stmt = nullptr;
      if (sqlite3_prepare_v2(db, "select quar_file, quara_type from webshell_quarantine where srcpath=?", -1, &stmt,
                             nullptr) == SQLITE_OK) {
        sqlite3_bind_text(stmt, 1, m_path.c_str(), -1, SQLITE_TRANSIENT);
        while (!found && sqlite3_step(stmt) == SQLITE_ROW) {
          const std::string name = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
          const std::string dir = sqlite3_column_int(stmt, 1) == 0 ? "/quarantine/" : "/quara_hex/";
          found = DecodedMd5(m_agent.StoreRoot() + dir + name) == m_md5;
        }
      }
      sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return found;
  }

  const TempAgent& m_agent;
  std::string m_path, m_md5;
};

TEST(CrashTest, KillsDuringQuarantineAndRestoreLoseNothing) {
  const int rounds = 20;
  std::string bytes(24 << 20, '\0');
  std::mt19937 fill(7);
  for (std::size_t i = 0; i < bytes.size(); i += 4) {
    const std::uint32_t x = fill();
    bytes.replace(i, 4, reinterpret_cast<const char*>(&x), 4);
  }
  const std::string md5 = Md5Hex(bytes);
  ASSERT_TRUE(PathExists(Host()));
  int kills = 0, violations = 0, leftovers = 0;

  for (const bool restore : {false, true}) {
    RandomKiller killer(restore ? 20261223 : 20261222);
    for (int round = 0; round <= rounds; ++round) {
      TempAgent agent;
      // In a folder of its own, so that what a restore leaves beside it shows.
      std::filesystem::create_directories(agent.Path("site"));
      const std::string path = oru::CDirCom(agent.Path("site")).absoluteFilePath("big.bin");
      WriteFileBytes(path, bytes);
      const std::vector<std::string> args = {"--agent-dir", agent.AgentDir(), restore ? "restore" : "quarantine", path,
                                             md5};
      if (restore) {
        ASSERT_EQ(0, RunProgram(Host(), {"--agent-dir", agent.AgentDir(), "quarantine", path, md5}, "", agent.Path(""))
                         .exitCode);
      }
      killer.Starting();
      StartedProgram host(Host(), args);
      ASSERT_TRUE(host.Started());
      if (killer.WaitOrKill(host)) ++kills;  // round 0 goes to its end
      const std::string wrong = Crash(agent, path, md5).Check();
      if (!wrong.empty()) {
        ++violations;
        ADD_FAILURE() << (restore ? "restore" : "quarantine") << " round " << round << ": " << wrong;
      }
      // The module starts again and answers: taking off the white list a
      // path never on it fails with the white list's answer, not with 3.
      const ProgramRun again = RunProgram(
          Host(), {"--agent-dir", agent.AgentDir(), "disallow", agent.Path("never-listed")}, "", agent.Path(""));
      EXPECT_EQ(1, again.exitCode) << "the module does not start again after round " << round << ": " << again.err;
      EXPECT_NE(std::string::npos, again.err.find("the path is not on the white list")) << again.err;
      if (restore && round > 0) {
        // A restore killed half way may leave its staging file beside the
        // path; the next good restore of the path takes it away, and only
        // the file is left.
        if (OtherEntries(agent, "big.bin") > 0) ++leftovers;
        RunProgram(Host(), args, "", agent.Path(""));
        EXPECT_EQ(bytes, ReadFileBytes(path)) << "round " << round;
        EXPECT_EQ(0, OtherEntries(agent, "big.bin")) << "round " << round << ": something beside the file";
      }
    }
  }
  std::cout << "crash test: " << kills << " kills, " << violations << " invariant violations, " << leftovers
            << " killed restores left a staging file, each gone after the next restore\n";
  EXPECT_GE(kills, rounds);  // most runs were cut short
}

// A run of quarantines handed over together by serve, killed at random
// moments: whichever step of the batch it reached (copies, their flushes,
// the transaction, the removals), every file is at its path whole or has a
// record whose copy decodes to it. A second serve of the same commands
// then takes every file left.
TEST(CrashTest, KillsDuringABatchOfQuarantinesLoseNothing) {
  const int rounds = 20, files = 40;
  ASSERT_TRUE(PathExists(Host()));
  std::mt19937 rng(20261224);
  int kills = 0, violations = 0, takenBeforeKill = 0, heldAtKill = 0;
  RandomKiller killer(20261225);
  for (int round = 0; round <= rounds; ++round) {
    TempAgent agent;
    std::vector<std::pair<std::string, std::string>> made;  // path, md5
    std::string input;
    for (int i = 0; i < files; ++i) {
      std::string bytes(64 << 10, '\0');
      for (char& c : bytes) c = static_cast<char>(rng());
      const std::string dir = agent.Path("site/d" + std::to_string(i % 2));
      std::filesystem::create_directories(dir);
      const std::string path = oru::CDirCom(dir).absoluteFilePath("f" + std::to_string(i) + ".php");
      WriteFileBytes(path, bytes);
      made.emplace_back(path, Md5Hex(bytes));
      input += "{\"to\":\"server\",\"doc\":" + ServerJson("quara_file", std::to_string(i), Md5Hex(bytes), path) + "}\n";
    }
    const std::string inputFile = agent.Path("serve.in");
    WriteFileBytes(inputFile, input);
    const std::vector<std::string> args = {"--agent-dir", agent.AgentDir(), "serve"};
    // The store is set up first, so that the kills fall on the batch.
    const ProgramRun setUp = RunProgram(Host(), {"--agent-dir", agent.AgentDir(), "cleanup"}, "", agent.Path(""));
    ASSERT_EQ(0, setUp.exitCode) << "round " << round << ": " << setUp.err;
    killer.Starting();
    StartedProgram host(Host(), args, inputFile);
    ASSERT_TRUE(host.Started());
    if (killer.WaitOrKill(host)) ++kills;  // round 0 goes to its end
    for (const char* d : {"site/d0", "site/d1"}) heldAtKill += HoldingFolders(agent.Path(d));
    for (const auto& file : made) {
      if (!PathExists(file.first)) ++takenBeforeKill;
      const std::string wrong = Crash(agent, file.first, file.second).Check();
      if (!wrong.empty()) {
        ++violations;
        ADD_FAILURE() << "round " << round << ", " << file.first << ": " << wrong;
      }
    }
    const ProgramRun again = RunProgram(Host(), args, input, agent.Path(""));
    EXPECT_EQ(0, again.exitCode) << "round " << round << ": " << again.err;
    // The serve's start-up cleared what a kill left of a removal.
    for (const char* d : {"site/d0", "site/d1"}) {
      EXPECT_EQ(0, HoldingFolders(agent.Path(d))) << "round " << round << ": a holding folder left in " << d;
    }
    for (const auto& file : made) {
      EXPECT_FALSE(PathExists(file.first)) << "round " << round << ": " << file.first << " not taken";
      EXPECT_EQ("", Crash(agent, file.first, file.second).Check()) << "round " << round;
    }
  }
  std::cout << "batch crash test: " << kills << " kills of a serve of " << files << " quarantines, " << violations
            << " invariant violations, " << takenBeforeKill << " files taken before their kill, " << heldAtKill
            << " holding folders left by a kill, each cleared at the next start\n";
  EXPECT_GE(kills, rounds / 2);  // most runs were cut short
}

}  // namespace
}  // namespace svtest
