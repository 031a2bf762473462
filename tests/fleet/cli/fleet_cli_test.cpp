// sorvane-fleet without nodes: its usage errors and the folder init makes.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>

#include "fleet/support/fleet_fixture.h"
#include "support/temp_agent.h"
#include "wire/conf.h"
#include "wire/layout.h"

namespace w = sorvane::fleet::wire;
using namespace svtest::fleet;

namespace {

// Each test has its own temporary folder, removed afterwards, so no fleet folder made by one is
// seen by another.
class FleetCli : public ::testing::Test {
 protected:
  void SetUp() override { root_ = svtest::MakeTempDir(); }
  void TearDown() override { svtest::RemoveTree(root_); }
  svtest::ProgramRun Run(const std::vector<std::string>& args) { return RunFleet(args, root_); }
  std::string root_;
};

// lstat looks at the entry itself, so a symbolic link in place of a file would show its own mode.
// A missing path gives 0, which equals none of the expected modes, so the mode check also proves
// that the file exists.
mode_t ModeOf(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

}  // namespace

TEST_F(FleetCli, UsageErrorsAreOneLineAndExitTwo) {
  const std::string F = root_ + "/F";
  // Each case is wrong in one way, from no arguments at all to an extra word after a complete
  // command. Port 65500 is itself valid, but the nodes also listen about 100 above it: node 2
  // would need 65601, past 65535.
  const std::vector<std::string> cases[] = {
      {},
      {"frobnicate"},
      {"init"},
      {"init", F},
      {"init", F, "--agents"},
      {"init", F, "--agents", "a", "--nodes", "three"},
      {"init", F, "--agents", "a", "--nodes", "0"},
      {"init", F, "--agents", "a", "--nodes", "6"},
      {"init", F, "--agents", "a", "--port", "65500"},
      {"init", F, "--agents", "a,b.c"},
      {"init", F, "--agents", ""},
      {"init", F, "--agents", "a", "--colour", "blue"},
      {"add-agent", F},
      {"add-agent", F, "x y"},
      {"--fleet"},
      {"--fleet", F},
      {"--fleet", F, "launch"},
      {"--fleet", F, "provision", "now"},
      {"--fleet", F, "send", "a"},
      {"--fleet", F, "send-all"},
      {"--fleet", F, "replies"},
      {"--fleet", F, "replies", "a", "--tail"},
      {"--fleet", F, "status", "a"},
  };
  for (const auto& args : cases) {
    svtest::ProgramRun run = Run(args);
    std::string joined;
    for (const std::string& a : args) joined += a + " ";
    EXPECT_EQ(run.exitCode, 2) << joined;
    // Position 0 means the message starts with the program's name; the count of newlines then
    // rules out a usage text printed after it.
    EXPECT_EQ(run.err.rfind("sorvane-fleet: ", 0), 0u) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(run.out, "") << joined;
  }
  // Several cases name F in an init, so this shows that arguments are refused before anything is
  // created.
  EXPECT_FALSE(svtest::PathExists(F));

  svtest::ProgramRun help = Run({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_EQ(help.out.rfind("usage: sorvane-fleet init", 0), 0u) << help.out;
  // Without --help this would be a usage error, as the command's body is missing; help wins, and F
  // need not exist.
  EXPECT_EQ(Run({"--fleet", F, "send", "a", "--help"}).exitCode, 0);
}

TEST_F(FleetCli, InitMakesEveryFileExclusivelyWithItsMode) {
  const std::string F = root_ + "/F";
  // No --nodes is given, so the checks for three nodes below also pin the default.
  svtest::ProgramRun run = Run({"init", F, "--agents", "web-1,web-2", "--port", "30000"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  struct Expect {
    std::string path;
    mode_t mode;
  } expected[] = {
      {"", 0700},
      {"fleet.conf", 0644},
      {"ca", 0700},
      {"ca/ca.pem", 0644},
      {"ca/ca.key.pem", 0600},
      {"management/cert.pem", 0644},
      {"management/key.pem", 0600},
      {"management/sign.key.pem", 0600},
      {"management/sign.pub.pem", 0644},
      {"management/seq", 0700},
      {"nodes/accounts.conf", 0644},
      {"nodes/n1.conf", 0644},
      {"nodes/n3/key.pem", 0600},
      {"nodes/n3/cert.pem", 0644},
      {"nodes/n3/store", 0700},
      {"agents/web-2", 0700},
      {"agents/web-2/agent.conf", 0644},
      {"agents/web-2/cert.pem", 0644},
      {"agents/web-2/key.pem", 0600},
      {"agents/web-2/ca.pem", 0644},
  };
  // The empty path stands for the fleet folder itself. Private keys are expected at 0600,
  // certificates and configuration at 0644.
  for (const Expect& e : expected) EXPECT_EQ(ModeOf(w::PathJoin(F, e.path)), e.mode) << e.path;
  EXPECT_FALSE(svtest::PathExists(F + "/nodes/n4.conf"));

  auto fleet = w::ReadFleetConf(F + "/fleet.conf");
  ASSERT_TRUE(fleet) << fleet.error();
  EXPECT_EQ(fleet->nodes, 3);
  EXPECT_EQ(fleet->port, 30000);
  auto agent = w::ReadAgentConf(F + "/agents/web-2/agent.conf");
  ASSERT_TRUE(agent) << agent.error();
  EXPECT_EQ(agent->id, "web-2");
  EXPECT_EQ(agent->servers,
            (std::vector<std::string>{"tls://127.0.0.1:30000", "tls://127.0.0.1:30001", "tls://127.0.0.1:30002"}));
  // Node k takes its client port from the base plus k - 1, so node 2 has 30001; its second
  // listener is 100 higher, at 30101.
  const std::string node2 = svtest::ReadFileBytes(F + "/nodes/n2.conf");
  EXPECT_NE(node2.find("listen: \"127.0.0.1:30001\""), std::string::npos) << node2;
  EXPECT_NE(node2.find("listen: \"127.0.0.1:30101\""), std::string::npos) << node2;
  EXPECT_NE(node2.find("verify_and_map: true"), std::string::npos) << node2;

  // Never over an existing folder, and never a partial fleet beside one.
  const std::string before = svtest::ReadFileBytes(F + "/ca/ca.key.pem");
  // The arguments are valid this time, so the failure is exit 1 rather than the 2 of a usage
  // error. The unchanged key shows that the first fleet's authority was not made anew.
  run = Run({"init", F, "--agents", "x"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("cannot create"), std::string::npos) << run.err;
  EXPECT_EQ(svtest::ReadFileBytes(F + "/ca/ca.key.pem"), before);
  EXPECT_FALSE(svtest::PathExists(F + "/agents/x"));

  // add-agent on a folder that is no fleet.
  run = Run({"add-agent", root_, "x"});
  // root_ exists but holds no fleet.conf, and the message has to name that file.
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("fleet.conf"), std::string::npos) << run.err;
}
