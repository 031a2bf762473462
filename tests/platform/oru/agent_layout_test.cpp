/*
 * Pins the text of the paths that CAgentLayout derives from an agent's folder, and the ways of
 * finding that folder: named directly, from the programs' folder, or from the current program's
 * place. A table pairs each getter with its expected text, and three layouts of one agent are run
 * through the table of the platform in use. The last test moves the process-wide program path,
 * through TempAgent objects and CDirCom, so its steps depend on their order.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "oru_test_util.h"
#include "platform/oru/agent_layout.h"
#include "platform/oru/dir_com.h"
#include "support/temp_agent.h"

using oru::CAgentLayout;

namespace {

struct PathCase {
  const char* what;
  // A plain function pointer is enough, because the lambdas in the tables capture nothing and get
  // the layout as their argument.
  std::string (*of)(const CAgentLayout&);
  std::string expected;
};

// The pointer size of the test build decides: 8 bytes give x64, anything else x86. The program
// folder is therefore expected to follow the build, not the machine.
std::string Arch() { return sizeof(void*) == 8 ? "x64" : "x86"; }

}  // namespace

// Every path the log, the white list, the store and the host are given, as
// they have always been spelt; the two copy folders keep their '/' on
// Windows too.
TEST(AgentLayout, PinsEveryPathOfAnAgent) {
  // Both tables are built on every platform and one is picked at run time, so a new path needs an
  // entry in each.
  const std::vector<PathCase> windows = {
      {"agent", [](const CAgentLayout& l) { return l.AgentDir(); }, "C:\\agent"},
      {"programs", [](const CAgentLayout& l) { return l.ProgramDir(); }, "C:\\agent\\bin\\" + Arch()},
      {"log folder", [](const CAgentLayout& l) { return l.LogDir(); }, "C:\\agent\\log"},
      {"log file", [](const CAgentLayout& l) { return l.LogFile(); }, "C:\\agent\\log\\sorvane.log"},
      {"store root", [](const CAgentLayout& l) { return l.StoreRoot(); }, "C:\\agent\\globalcfg"},
      {"white list", [](const CAgentLayout& l) { return l.WhiteListDatabase(); }, "C:\\agent\\globalcfg\\whitelist.db"},
      {"earlier white list", [](const CAgentLayout& l) { return l.WhiteListFile(); },
       "C:\\agent\\globalcfg\\whitelist.json"},
      {"earlier white list taken over", [](const CAgentLayout& l) { return l.WhiteListImportedFile(); },
       "C:\\agent\\globalcfg\\whitelist.json.imported"},
      {"database folder", [](const CAgentLayout& l) { return l.DatabaseDir(); }, "C:\\agent\\globalcfg\\vestradb"},
      {"database", [](const CAgentLayout& l) { return l.DatabaseFile(); },
       "C:\\agent\\globalcfg\\vestradb\\webshell.db"},
      {"copies", [](const CAgentLayout& l) { return l.QuarantineDir(); }, "C:\\agent\\globalcfg/quarantine"},
      {"copies by checksum", [](const CAgentLayout& l) { return l.QuaraHexDir(); }, "C:\\agent\\globalcfg/quara_hex"},
  };
  const std::vector<PathCase> posix = {
      {"agent", [](const CAgentLayout& l) { return l.AgentDir(); }, "/opt/agent"},
      {"programs", [](const CAgentLayout& l) { return l.ProgramDir(); }, "/opt/agent/bin/" + Arch()},
      {"log folder", [](const CAgentLayout& l) { return l.LogDir(); }, "/opt/agent/log"},
      {"log file", [](const CAgentLayout& l) { return l.LogFile(); }, "/opt/agent/log/sorvane.log"},
      {"store root", [](const CAgentLayout& l) { return l.StoreRoot(); }, "/opt/agent/globalcfg"},
      {"white list", [](const CAgentLayout& l) { return l.WhiteListDatabase(); }, "/opt/agent/globalcfg/whitelist.db"},
      {"earlier white list", [](const CAgentLayout& l) { return l.WhiteListFile(); },
       "/opt/agent/globalcfg/whitelist.json"},
      {"earlier white list taken over", [](const CAgentLayout& l) { return l.WhiteListImportedFile(); },
       "/opt/agent/globalcfg/whitelist.json.imported"},
      {"database folder", [](const CAgentLayout& l) { return l.DatabaseDir(); }, "/opt/agent/globalcfg/vestradb"},
      {"database", [](const CAgentLayout& l) { return l.DatabaseFile(); }, "/opt/agent/globalcfg/vestradb/webshell.db"},
      {"copies", [](const CAgentLayout& l) { return l.QuarantineDir(); }, "/opt/agent/globalcfg/quarantine"},
      {"copies by checksum", [](const CAgentLayout& l) { return l.QuaraHexDir(); }, "/opt/agent/globalcfg/quara_hex"},
  };
  const bool win = orutest::IsWindows();
  // The agent named directly (the host's --agent-dir, untidily) and found
  // from its programs' folder (the module's own place) give the same paths.
  const std::vector<CAgentLayout> layouts = {
      CAgentLayout(win ? "C:/agent/" : "/opt//agent/"),
      CAgentLayout::OfProgramDir(win ? "C:\\agent\\bin\\x64" : "/opt/agent/bin/x64"),
      CAgentLayout::OfProgramDir(win ? "C:/agent/bin/./x86/" : "/opt/agent/bin/./x86/"),
  };
  // The third layout starts from an x86 folder, yet its programs are still expected under Arch():
  // a 64-bit build turns /opt/agent/bin/./x86/ into /opt/agent/bin/x64. The folder given serves
  // only to find the agent.
  for (std::size_t i = 0; i < layouts.size(); ++i) {
    for (const PathCase& c : win ? windows : posix) {
      // The index tells which layout failed, since all three share the same case names; "2: log
      // file" is the one from the x86 folder.
      SCOPED_TRACE(std::to_string(i) + ": " + c.what);
      EXPECT_EQ(c.of(layouts[i]), c.expected);
    }
  }
}

TEST(AgentLayout, AProgramAtTheTopOfADriveHasTheRootForItsAgent) {
  const bool win = orutest::IsWindows();
  // The agent lies two levels above its programs. Here the first step already reaches the root,
  // and the second must stay there instead of yielding an empty path.
  const CAgentLayout layout = CAgentLayout::OfProgramDir(win ? "C:\\x64" : "/x64");
  EXPECT_EQ(layout.AgentDir(), win ? "C:\\" : "/");
  // The root already ends in a separator, so joining must not add a second one: / and globalcfg
  // give /globalcfg, not //globalcfg.
  EXPECT_EQ(layout.StoreRoot(), win ? "C:\\globalcfg" : "/globalcfg");
  EXPECT_EQ(layout.QuarantineDir(), win ? "C:\\globalcfg/quarantine" : "/globalcfg/quarantine");
}

TEST(AgentLayout, ARelativeAgentHangsOffTheCurrentDirectory) {
  const std::string cwd = std::filesystem::current_path().string();
  // x/.. cancels out, which leaves agent below the current directory.
  EXPECT_EQ(CAgentLayout("agent/x/..").StoreRoot(), orutest::Native(cwd + "/agent/globalcfg"));
}

// The module's own place is asked afresh each time: a host or test that
// moves the program moves the agent with it.
TEST(AgentLayout, TheCurrentProgramsAgentFollowsTheProgram) {
  // Creating a TempAgent also makes it the current program's agent, which the next two lines rely
  // on.
  const svtest::TempAgent first;
  const std::string firstAgent = CAgentLayout::OfCurrentProgram().AgentDir();
  // CDirCom brings the temporary folder's name into the same absolute form as the layout's answer,
  // so that only the place is compared and not its spelling.
  EXPECT_EQ(firstAgent, oru::CDirCom(first.AgentDir()).absolutePath());
  {
    const svtest::TempAgent second;
    EXPECT_EQ(CAgentLayout::OfCurrentProgram().StoreRoot(), oru::CDirCom(second.StoreRoot()).absolutePath());
    // Points back to the first agent while the second still exists, so the answer must come from
    // the program path and not from the newest TempAgent.
    oru::CDirCom::SetCurrentAppPath(CAgentLayout(first.AgentDir()).ProgramDir());
    EXPECT_EQ(CAgentLayout::OfCurrentProgram().AgentDir(), firstAgent);
  }
}
