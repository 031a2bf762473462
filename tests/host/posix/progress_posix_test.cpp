// The progress line of a long command: on a terminal it shows, rewritten in
// place and cleared at the end; anywhere else there is none.
#include <unistd.h>

#include <set>
#include <string>

#include <gtest/gtest.h>

#include "host/run_program.h"
#include "platform/oru/dir_com.h"
#include "support/temp_agent.h"

namespace svtest {
namespace {

const char kScript[] = "/usr/bin/script";  // util-linux: runs a command on a pseudo-terminal

TEST(ProgressLineTest, ALongCleanupShowsItsProgressOnATerminalOnly) {
  if (::access(kScript, X_OK) != 0) GTEST_SKIP() << kScript << " is not installed";
  const std::string host = oru::CDirCom(oru::CDirCom::currentAppPath()).absoluteFilePath("sorvane-host");
  TempAgent agent(false);
  const std::string scratch = agent.Path("");
  // Housekeeping pauses a second for each stored copy: three take three.
  for (const char* name : {"a", "b", "c"}) {
    const std::string path = agent.Path(std::string(name) + ".php");
    WriteFileBytes(path, std::string("<?php ") + name + " ?>\n");
    ASSERT_EQ(0, RunProgram(host, {"--agent-dir", agent.AgentDir(), "quarantine", path}, "", scratch).exitCode);
  }

  const ProgramRun plain = RunProgram(host, {"--agent-dir", agent.AgentDir(), "cleanup"}, "", scratch);
  ASSERT_EQ(0, plain.exitCode) << plain.err;
  EXPECT_EQ("", plain.err);

  // script puts the program's output and errors on one terminal, which
  // turns "\n" into "\r\n".
  const std::string command = "'" + host + "' --agent-dir '" + agent.AgentDir() + "' cleanup";
  const ProgramRun tty = RunProgram(kScript, {"-qec", command, "/dev/null"}, "", scratch);
  ASSERT_EQ(0, tty.exitCode) << tty.out;
  const std::string line = "\rsorvane-host: cleanup running for 1 s, pass 1 of 3 (old stored copies): ";
  EXPECT_NE(std::string::npos, tty.out.find(line)) << tty.out;
  EXPECT_NE(std::string::npos, tty.out.find("\rsorvane-host: cleanup running for 2 s, ")) << tty.out;
  // The figures move as the entries are looked at, one a second.
  std::set<std::string> figures;
  for (std::size_t at = tty.out.find("(old stored copies): "); at != std::string::npos;
       at = tty.out.find("(old stored copies): ", at + 1)) {
    figures.insert(tty.out.substr(at, tty.out.find(" looked at", at) - at));
  }
  EXPECT_GE(figures.size(), 2u) << tty.out;
  for (const std::string& figure : figures) EXPECT_NE(std::string::npos, figure.find(" of 3 entries")) << figure;
  // Cleared before the summary, which starts a line of its own.
  const std::size_t summary = tty.out.find("cleanup: removed 0 stored copies and 0 records in ");
  ASSERT_NE(std::string::npos, summary) << tty.out;
  const std::size_t last = tty.out.rfind("\rsorvane-host: cleanup running", summary);
  ASSERT_NE(std::string::npos, last);
  // The line's text (padding aside), then a return, spaces over all of it
  // and a return.
  const std::size_t clear = tty.out.find('\r', last + 1);
  std::string text = tty.out.substr(last + 1, clear - last - 1);
  text.erase(text.find_last_not_of(' ') + 1);
  ASSERT_EQ('\r', tty.out[summary - 1]) << tty.out;
  const std::string spaces = tty.out.substr(clear + 1, summary - 1 - clear - 1);
  EXPECT_EQ(std::string::npos, spaces.find_first_not_of(' ')) << tty.out;
  EXPECT_GE(spaces.size(), text.size()) << tty.out;
}

}  // namespace
}  // namespace svtest
