// Two host processes on one store: what looks left over to one of them (a
// copy no record names yet, a holding folder, a white-list entry of a
// restore) may be the other's work in progress. The passes that put
// leftovers right wait until no other live process uses the store, and a
// process killed outright no longer counts.
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "host/run_program.h"
#include "platform/oru/dir_com.h"
#include "support/temp_agent.h"

namespace svtest {
namespace {

namespace fs = std::filesystem;

const std::string& Host() {
  static const std::string host =
      oru::CDirCom(oru::CDirCom::currentAppPath()).absoluteFilePath(std::string("sorvane-host") + ExecutableSuffix());
  return host;
}

int Markers(const TempAgent& agent) {
  int n = 0;
  for (const auto& entry : fs::directory_iterator(agent.StoreRoot() + "/vestradb")) {
    if (entry.path().filename().string().rfind("sorvane-live-", 0) == 0) ++n;
  }
  return n;
}

// A command that sets the store up (and so runs the start-up passes): the
// path was never listed, so it answers that it is not.
int StartOnce(const TempAgent& agent) {
  return RunProgram(Host(), {"--agent-dir", agent.AgentDir(), "disallow", agent.Path("never-listed")}, "",
                    agent.Path(""))
      .exitCode;
}

TEST(SharedStoreTest, LeftoversWaitWhileAnotherProcessUsesTheStore) {
  ASSERT_TRUE(PathExists(Host()));  // found from the tests' own folder, before the agent's takes its place
  TempAgent agent;
  ASSERT_EQ(1, StartOnce(agent));
  EXPECT_EQ(0, Markers(agent)) << "a process that ended let its marker go";

  // A copy that no record names and nobody writes, an hour old: what a
  // quarantine killed between its copy and its record leaves.
  const std::string orphan = agent.StoreRoot() + "/quarantine/" + std::string(32, 'a');
  WriteFileBytes(orphan, "PD9waHAgZXZhbCgkX1BPU1RbJ3gnXSk7ID8+");
  fs::last_write_time(orphan, fs::file_time_type::clock::now() - std::chrono::hours(1));

  // A serve that stays: its input is a FIFO held open for writing here.
  const std::string fifo = agent.Path("serve-input");
  ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
  StartedProgram serve(Host(), {"--agent-dir", agent.AgentDir(), "serve"}, fifo);
  ASSERT_TRUE(serve.Started());
  std::ofstream input(fifo);
  ASSERT_TRUE(input.good());
  input << "{\"to\":\"console\",\"type\":\"T_MSG_CHECK\",\"doc\":{\"check\":\"file_opt\",\"cmd_idx\":\"1\","
           "\"view_type\":\""
        << agent.Path("never-listed")
        << "\",\"view_object\":\"removewhitelist\","
           "\"view_param\":\"\"}}\n"
        << std::flush;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Alone with the store at its start, serve takes the copy for an orphan.
  while ((Markers(agent) == 0 || PathExists(orphan)) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_EQ(1, Markers(agent)) << "serve set the store up";
  ASSERT_FALSE(PathExists(orphan));

  WriteFileBytes(orphan, "PD9waHAgZXZhbCgkX1BPU1RbJ3gnXSk7ID8+");
  fs::last_write_time(orphan, fs::file_time_type::clock::now() - std::chrono::hours(1));
  ASSERT_EQ(1, StartOnce(agent));
  EXPECT_TRUE(PathExists(orphan)) << "removed while serve used the store";
  EXPECT_EQ(1, Markers(agent));

  // Killed outright, serve leaves its marker, unlocked: the next start
  // takes it for a process that is gone and puts the leftover right.
  ASSERT_TRUE(serve.Kill());
  input.close();
  EXPECT_EQ(1, Markers(agent));
  ASSERT_EQ(1, StartOnce(agent));
  EXPECT_FALSE(PathExists(orphan));
  EXPECT_EQ(0, Markers(agent));
}

}  // namespace
}  // namespace svtest
