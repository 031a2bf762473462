// The log against other local users: whatever was planted in or at the log
// folder (a link at the log's name or a rotation's, a second name of
// another file, the folder swapped for a link or for a folder of the web
// server's user), logging changes nothing outside the agent's own folder
// and writes nothing where a link points.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/oru/log_message.h"
#include "store/posix/attack_support.h"
#include "support/temp_agent.h"

namespace fs = std::filesystem;

namespace svtest {
namespace {

using namespace attack;

const char kMark[] = "a-line-the-log-must-keep-to-itself";

struct Place {
  std::string logDir, outside;
};

struct LogAttack {
  const char* name;
  std::function<void(const Place&)> plant;
  bool logs;  // the lines reach a log file of the agent's own
};

// The log folder as a build under umask 0 left it: root's, open to all.
void OpenLogFolder(const Place& at) {
  ASSERT_EQ(0, ::mkdir(at.logDir.c_str(), 0777));
  ASSERT_EQ(0, ::chmod(at.logDir.c_str(), 0777));
}

void LinkAsWebUser(const std::string& target, const std::string& link) {
  ASSERT_EQ(0, RunAsWebUser([&] { return Errno(::symlink(target.c_str(), link.c_str())); })) << link;
}

const LogAttack kAttacks[] = {
    {"a link at the log's name",
     [](const Place& at) {
       OpenLogFolder(at);
       LinkAsWebUser(at.outside + "/victim", at.logDir + "/sorvane.log");
     },
     false},
    {"a dangling link at the log's name",
     [](const Place& at) {
       OpenLogFolder(at);
       LinkAsWebUser(at.outside + "/made-by-root", at.logDir + "/sorvane.log");
     },
     false},
    {"links at the rotations' names",
     [](const Place& at) {
       OpenLogFolder(at);
       LinkAsWebUser(at.outside + "/victim", at.logDir + "/sorvane.1.log");
       LinkAsWebUser(at.outside + "/made-by-root", at.logDir + "/sorvane.2.log");
     },
     true},
    {"a second name of another file at the log's name",
     [](const Place& at) {
       OpenLogFolder(at);
       ASSERT_EQ(0, ::link((at.outside + "/victim").c_str(), (at.logDir + "/sorvane.log").c_str()));
     },
     false},
    {"a file of the web user's at the log's name",
     [](const Place& at) {
       OpenLogFolder(at);
       ASSERT_EQ(0, RunAsWebUser([&] {
                   const int fd = ::open((at.logDir + "/sorvane.log").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
                   return fd < 0 ? Errno(-1) : Errno(::close(fd));
                 }));
     },
     false},
    {"the log folder replaced by the web user's link",
     [](const Place& at) {
       ASSERT_EQ(0, ::symlink((at.outside + "/dir").c_str(), at.logDir.c_str()));
       ASSERT_EQ(0, ::lchown(at.logDir.c_str(), kWebUid, kWebGid));
     },
     false},
    {"the log folder is the web user's",
     [](const Place& at) {
       ASSERT_EQ(0, ::mkdir(at.logDir.c_str(), 0755));
       ASSERT_EQ(0, ::chown(at.logDir.c_str(), kWebUid, kWebGid));
       ASSERT_EQ(0, RunAsWebUser([&] {
                   const int fd = ::open((at.logDir + "/sorvane.log").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
                   return fd < 0 ? Errno(-1) : Errno(::close(fd));
                 }));
     },
     false},
};

TEST(AttackLogTest, NothingPlantedAtTheLogLeadsItOutside) {
  ATTACK_REQUIRE_ROOT();
  oru::CLogMessage* log = oru::CLogMessage::GetInstance();
  for (const LogAttack& attack : kAttacks) {
    SCOPED_TRACE(attack.name);
    TempAgent agent;
    const Place at{agent.AgentDir() + "/log", agent.Path("outside")};
    // Root's files and a folder the web user may write to, beside the agent.
    ASSERT_TRUE(fs::create_directories(at.outside + "/dir"));
    ASSERT_EQ(0, ::chmod((at.outside + "/dir").c_str(), 0777));
    WriteFileBytes(at.outside + "/victim", "root's own\n");
    ASSERT_EQ(0, ::chmod((at.outside + "/victim").c_str(), 0644));
    attack.plant(at);
    if (HasFatalFailure()) return;
    // Whatever the log folder is, it is watched too when it is not the
    // agent's: nothing may change in a folder of the web user's.
    const bool webUsersFolder = Snap(at.logDir).IsLink() || Snap(at.logDir).uid == kWebUid;
    const auto watch = [&] {
      auto tree = SnapTree(at.outside);
      if (webUsersFolder) {
        for (auto& entry : SnapTree(at.logDir)) tree.insert(entry);
      }
      return tree;
    };
    const auto before = watch();

    // Small files, so that the lines rotate through every name.
    log->SetRotation(512, 2);
    for (int i = 0; i < 40; ++i) log->log(oru::OruLogInfo, "Attack", i, "%s %d", kMark, i);

    std::string report;
    EXPECT_TRUE(TreeChanges(before, watch(), &report).empty()) << report;
    if (!webUsersFolder) {
      EXPECT_EQ(0700u, Snap(at.logDir).mode & 07777);
      const Entry current = Snap(at.logDir + "/sorvane.log");
      const bool logged = current.IsFile() && current.uid == ::geteuid() &&
                          ReadFileBytes(at.logDir + "/sorvane.log").find(kMark) != std::string::npos;
      EXPECT_EQ(attack.logs, logged);
      if (logged) {
        EXPECT_EQ(0600u, current.mode & 07777);
        EXPECT_EQ(1u, current.links);
      }
    }
  }
  log->SetRotation(4u * 1024u * 1024u, 3);  // the logger's defaults
}

}  // namespace
}  // namespace svtest
