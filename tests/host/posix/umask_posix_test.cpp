// The host started under umask 0 (a service manager's default on some
// systems): nothing the agent makes is open to other users' writes.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/run_program.h"
#include "platform/oru/dir_com.h"
#include "support/temp_agent.h"
#include "support/test_text.h"

namespace svtest {
namespace {

// Resolved once and kept: the test first calls this before it makes its TempAgent, so later calls
// give the same path.
const std::string& Host() {
  static const std::string host = oru::CDirCom(oru::CDirCom::currentAppPath()).absoluteFilePath("sorvane-host");
  return host;
}

// umask() sets the mask of the whole process and returns the old one, which the destructor puts
// back. A host started while an instance lives inherits the zero mask.
class UmaskZero {
 public:
  UmaskZero() : m_old(::umask(0)) {}
  ~UmaskZero() { ::umask(m_old); }
  UmaskZero(const UmaskZero&) = delete;
  UmaskZero& operator=(const UmaskZero&) = delete;

 private:
  mode_t m_old;
};

TEST(UmaskTest, UnderUmaskZeroTheAgentMakesNothingOthersCanWrite) {
  ASSERT_TRUE(PathExists(Host()));
  TempAgent scratch;
  // An agent folder the host makes itself, every level of it.
  const std::string agentDir = scratch.Path("fresh/agent");
  std::filesystem::create_directories(scratch.Path("site"));
  const std::string bytes = "<?php system($_GET['c']); ?>";
  const std::string path = scratch.Path("site/shell.php");
  WriteFileBytes(path, bytes);
  {
    // Set only once the test's own folder and shell are written, and undone at the end of the
    // block or when a failed ASSERT_EQ leaves the test early.
    const UmaskZero mask;
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"quarantine", path, Md5Hex(bytes)},
          std::vector<std::string>{"allow", scratch.Path("site/other.php"), Md5Hex("other")},
          std::vector<std::string>{"restore", path, Md5Hex(bytes)}, std::vector<std::string>{"list"}}) {
      std::vector<std::string> args = {"--agent-dir", agentDir};
      args.insert(args.end(), command.begin(), command.end());
      const ProgramRun run = RunProgram(Host(), args, "", scratch.Path(""));
      ASSERT_EQ(0, run.exitCode) << command.front() << ": " << run.err;
    }
  }
  ASSERT_EQ(bytes, ReadFileBytes(path));

  std::vector<std::string> open, seen;
  const auto check = [&](const std::string& p) {
    struct stat st {};
    ASSERT_EQ(0, ::lstat(p.c_str(), &st)) << p;
    seen.push_back(std::filesystem::path(p).filename().string());
    // Mode 0775 masked with 0022 leaves 0020 and is reported; 0755 leaves 0. Symbolic links are
    // passed over, since Linux shows them as 0777 whatever the umask.
    if (!S_ISLNK(st.st_mode) && (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) open.push_back(p);
  };
  // The recursive iterator yields what lies below agentDir, not agentDir itself or its parent, so
  // these two are checked on their own.
  check(scratch.Path("fresh"));
  check(agentDir);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(agentDir)) check(entry.path().string());
  // The message is built only when the expectation fails, so front() is not called on an empty
  // vector.
  EXPECT_TRUE(open.empty()) << open.size() << " entries others can write, first " << open.front();
  // The walk saw what the agent makes: its log, store and both databases.
  for (const char* name : {"sorvane.log", "globalcfg", "webshell.db", "whitelist.db"}) {
    EXPECT_NE(seen.end(), std::find(seen.begin(), seen.end(), name)) << name;
  }
}

}  // namespace
}  // namespace svtest
