#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "module/sorvane.h"
#include "platform/oru/log_message.h"
#include "support/log_recorder.h"
#include "support/store_probe.h"
#include "support/temp_agent.h"

namespace fs = std::filesystem;

namespace svtest {
namespace {

void RemoveAll() { ShutDownModule(CSingleton<CSorvane>::GetInstance()); }

TEST(StorePermissions, StoreDirectoriesAndDatabaseAreTheAgentsAloneWhateverTheUmask) {
  for (mode_t mask : {mode_t{0}, mode_t{022}, mode_t{077}}) {
    TempAgent agent;
    const mode_t old = umask(mask);
    const bool ok = CSingleton<CSorvane>::NewInstance()->Init();
    umask(old);
    ASSERT_TRUE(ok);
    for (const char* dir : {"quarantine", "quara_hex", "vestradb"}) {
      struct stat st {};
      ASSERT_EQ(0, stat((agent.StoreRoot() + "/" + dir).c_str(), &st)) << dir;
      EXPECT_EQ(0700u, st.st_mode & 07777u) << dir << " umask " << mask;
    }
    // The write-ahead log and its index hold records too, while the store
    // is open.
    for (const char* file : {"webshell.db", "webshell.db-wal", "webshell.db-shm"}) {
      struct stat db {};
      ASSERT_EQ(0, stat((agent.StoreRoot() + "/vestradb/" + file).c_str(), &db)) << file;
      EXPECT_EQ(0600u, db.st_mode & 07777u) << file << " umask " << mask;
    }
    RemoveAll();
  }
}

// A database the agent's account cannot read. Root reads everything, so the
// attempt runs in a child that has given up root.
TEST(StorePermissions, UnreadableDatabaseFailsToOpenAndIsLeftAlone) {
  TempAgent agent;
  const std::string db = agent.StoreRoot() + "/vestradb/webshell.db";
  fs::create_directories(agent.StoreRoot() + "/vestradb");
  WriteFileBytes(db, "not for you");
  ASSERT_EQ(0, chmod(db.c_str(), 0));
  const bool dropRoot = geteuid() == 0;
  if (dropRoot) {
    // The unprivileged child must be able to walk to the file.
    for (const std::string& dir : {agent.Root(), agent.AgentDir()}) chmod(dir.c_str(), 0777);
    // The store's folders are the agent's own: here the child's.
    for (const std::string& dir : {agent.StoreRoot(), agent.StoreRoot() + "/vestradb"}) {
      ASSERT_EQ(0, chown(dir.c_str(), 65534, 65534));
    }
  }

  const pid_t child = fork();
  ASSERT_NE(-1, child);
  if (child == 0) {
    if (dropRoot && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
    LogRecorder log;
    const bool ok = CSingleton<CSorvane>::NewInstance()->Init();
    const bool logged = log.Has(oru::OruLogError, "SorvanePrivate", 90, "open webshell db err:14");
    _exit(!ok && logged ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(0, WEXITSTATUS(status));
  chmod(db.c_str(), 0600);
  EXPECT_EQ("not for you", ReadFileBytes(db));
}

}  // namespace
}  // namespace svtest
