// The store's own files against other local users: folders someone else
// can write to or owns, stored copies and the log under a permissive umask.
#include <sys/stat.h>

#include <filesystem>

#include "platform/common/white_list.h"
#include "platform/oru/log_message.h"
#include "store/posix/attack_support.h"
#include "store/store_fixture.h"

namespace fs = std::filesystem;

namespace svtest {
namespace {

using namespace attack;

// Sets the process's umask while it lives: 0 makes every file the code
// creates as open as the mode it asks for.
class ScopedUmask {
 public:
  // umask(2) installs the new mask and returns the previous one in a single call, and the
  // destructor puts that one back. The mask belongs to the whole process, so files created by
  // other threads are affected too while this object lives.
  explicit ScopedUmask(mode_t mask) : m_old(::umask(mask)) {}
  ~ScopedUmask() { ::umask(m_old); }
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t m_old;
};

// Uses lstat, so a symbolic link reports its own mode rather than its target's. The 07777 mask
// drops the type bits but keeps setuid, setgid and sticky, so a leftover 01700 would not pass for
// 0700. A missing path gives all bits set, which no masked mode can equal.
mode_t ModeOf(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : static_cast<mode_t>(-1);
}

// A scratch agent whose store folders a test prepares before Init.
class AttackStoreSetup : public ::testing::Test {
 protected:
  // Init is left to each test, because the folders have to be in their hostile state before it
  // runs.
  void SetUp() override { m_sorvane = CSingleton<CSorvane>::NewInstance(); }
  void TearDown() override { ShutDownModule(m_sorvane); }
  std::string Folder(const std::string& name) const { return m_agent.StoreRoot() + "/" + name; }
  // Matches a substring of any recorded line, so callers pass only the fixed part of a message.
  bool Logged(const std::string& text) const {
    for (const LogLine& l : m_log.Lines()) {
      if (l.text.find(text) != std::string::npos) return true;
    }
    return false;
  }

  // TearDown runs before the members are destroyed, so the module shuts down while the scratch
  // folder and the recorder still exist.
  TempAgent m_agent;
  LogRecorder m_log;
  CSorvane* m_sorvane = nullptr;
};

const char* const kFolders[] = {"quarantine", "quara_hex", "vestradb"};

class AttackStoreFolderModeTest : public AttackStoreSetup,
                                  public ::testing::WithParamInterface<std::tuple<const char*, mode_t>> {};

TEST_P(AttackStoreFolderModeTest, AFolderOthersCanWriteToIsMadePrivate) {
  const std::string folder = Folder(std::get<0>(GetParam()));
  const mode_t mode = std::get<1>(GetParam());
  // Only group and other write bits count as open: 0702 & 022 is 02 and 0770 & 022 is 020, while
  // 0700 gives 0.
  const bool open = (mode & 022) != 0;
  ASSERT_EQ(0, ::mkdir(folder.c_str(), 0700));
  // mkdir's mode is cut by the umask (0777 becomes 0755 under 022), so chmod sets the exact bits,
  // sticky included.
  ASSERT_EQ(0, ::chmod(folder.c_str(), mode));

  ASSERT_TRUE(m_sorvane->Init());
  EXPECT_EQ(0700u, ModeOf(folder));
  // Checks both directions: the message has to appear for an open folder and has to be absent for
  // one that was already 0700.
  EXPECT_EQ(open, Logged("was open to others"));
}

// Three folders times six modes make 18 cases; 0700 is the control that needs no repair.
INSTANTIATE_TEST_SUITE_P(Attack, AttackStoreFolderModeTest,
                         ::testing::Combine(::testing::ValuesIn(kFolders),
                                            ::testing::Values(mode_t{0777}, mode_t{01777}, mode_t{0770}, mode_t{0702},
                                                              mode_t{0720}, mode_t{0700})),
                         [](const ::testing::TestParamInfo<std::tuple<const char*, mode_t>>& p) {
                           // Four octal digits and the terminator fit in 8 bytes. Names come out
                           // like quara_hex_0702, using only characters gtest accepts.
                           char mode[8];
                           std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(std::get<1>(p.param)));
                           return std::string(std::get<0>(p.param)) + "_" + mode;
                         });

class AttackStoreFolderOwnerTest : public AttackStoreSetup, public ::testing::WithParamInterface<const char*> {};

TEST_P(AttackStoreFolderOwnerTest, AFolderOfAnotherUserMakesInitFail) {
  ATTACK_REQUIRE_ROOT();
  const std::string folder = Folder(GetParam());
  // The mode is already private, so the owner is the only thing left for Init to object to.
  ASSERT_EQ(0, ::mkdir(folder.c_str(), 0700));
  ASSERT_EQ(0, ::chown(folder.c_str(), kWebUid, kWebGid));

  // Root could write into this folder regardless of its owner, so the failure has to come from an
  // explicit ownership check, not from a denied call.
  EXPECT_FALSE(m_sorvane->Init());
  EXPECT_TRUE(Logged("belongs to another user"));
}

INSTANTIATE_TEST_SUITE_P(Attack, AttackStoreFolderOwnerTest, ::testing::ValuesIn(kFolders),
                         [](const ::testing::TestParamInfo<const char*>& p) { return std::string(p.param); });

class AttackStoredCopyTest : public StoreTest, public ::testing::WithParamInterface<int> {};

TEST_P(AttackStoredCopyTest, IsCreatedPrivateWhateverTheUmask) {
  const int kind = GetParam();
  const ScopedUmask mask(0);
  const std::string bytes = Pattern(4000, 700 + kind);
  const std::string path = MakeFile("p/shell.php", bytes);
  // With the source at 0666 and the umask at 0, a copy that inherited either the source's mode or
  // a default creation mode would show up as something other than 0600.
  ASSERT_EQ(0, ::chmod(path.c_str(), 0666));
  std::string err;
  emResotrOptRetCode code = emRetFailed;
  ASSERT_TRUE(Probe().DoQuaraFilePri(kind, path, Md5Hex(bytes), err, code)) << err;
  const std::vector<std::string> names = StoredNames(kind);
  // Stops here unless there is exactly one stored copy, since names[0] is used next.
  ASSERT_EQ(1u, names.size());
  const std::string stored = StoredPath(kind, names[0]);
  EXPECT_EQ(0600u, ModeOf(stored));
  struct stat st {};
  ASSERT_EQ(0, ::lstat(stored.c_str(), &st));
  EXPECT_EQ(::geteuid(), st.st_uid);
}

INSTANTIATE_TEST_SUITE_P(Attack, AttackStoredCopyTest, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& p) { return "kind" + std::to_string(p.param); });

// The log names every quarantined path.
enum class LogCase { Fresh, LeftOpenBefore, Rotated };

class AttackLogFileTest : public AttackStoreSetup, public ::testing::WithParamInterface<LogCase> {
 protected:
  // The logger is a process-wide instance, so a 2048-byte limit left behind would leak into later
  // tests. TearDown also runs after a failed ASSERT, which a reset at the end of the test body
  // would not.
  void TearDown() override {
    oru::CLogMessage::GetInstance()->SetRotation(4u * 1024u * 1024u, 3);  // the logger's defaults
    AttackStoreSetup::TearDown();
  }
};

TEST_P(AttackLogFileTest, IsPrivateWhateverTheUmask) {
  const ScopedUmask mask(0);
  const std::string logDir = m_agent.AgentDir() + "/log";
  const std::string logFile = logDir + "/sorvane.log";
  // Leaves a log folder at 0777 and a log file at 0666, so Init has to tighten existing entries
  // and not just create new ones privately.
  if (GetParam() == LogCase::LeftOpenBefore) {
    ASSERT_EQ(0, ::mkdir(logDir.c_str(), 0777));
    WriteFileBytes(logFile, "an earlier run\n");
    ASSERT_EQ(0, ::chmod(logFile.c_str(), 0666));
  }
  oru::CLogMessage* log = oru::CLogMessage::GetInstance();
  // Set before Init so that the small limit applies from the first line logged.
  if (GetParam() == LogCase::Rotated) log->SetRotation(2048, 2);

  ASSERT_TRUE(m_sorvane->Init());
  std::string err;
  // Filling 2048 bytes with 200 lines takes about 11 bytes a line, and each line carries a path.
  const int lines = GetParam() == LogCase::Rotated ? 200 : 1;
  for (int i = 0; i < lines; ++i) {
    // A quarantine that finds nothing logs the path it looked for.
    CSingleton<CSorvanePrivate>::GetInstance()->DoQuaraFile("", m_agent.Path("www/missing" + std::to_string(i)),
                                                            Md5Hex(""), err);
  }
  // Confirms that the logger really writes to this path, otherwise the mode checks below would
  // look at the wrong file. Normalising is purely textual and evens out differences such as
  // doubled slashes.
  ASSERT_EQ(fs::path(logFile).lexically_normal(), fs::path(log->LogFilePath()).lexically_normal());
  EXPECT_EQ(0600u, ModeOf(logFile));
  EXPECT_EQ(0700u, ModeOf(logDir));
  if (GetParam() == LogCase::Rotated) {
    const std::string rotated = logDir + "/sorvane.1.log";
    ASSERT_TRUE(PathExists(rotated)) << "200 lines did not fill 2048 bytes";
    EXPECT_EQ(0600u, ModeOf(rotated));
  }
}

INSTANTIATE_TEST_SUITE_P(Attack, AttackLogFileTest,
                         ::testing::Values(LogCase::Fresh, LogCase::LeftOpenBefore, LogCase::Rotated),
                         [](const ::testing::TestParamInfo<LogCase>& p) {
                           // Without a default label, the compiler can warn when a new LogCase has
                           // no name here.
                           switch (p.param) {
                             case LogCase::Fresh:
                               return std::string("Fresh");
                             case LogCase::LeftOpenBefore:
                               return std::string("LeftOpenBefore");
                             case LogCase::Rotated:
                               return std::string("Rotated");
                           }
                           return std::string("?");
                         });

// SQLite makes its write-ahead log and index beside a database with the
// database file's mode, so the agent's databases and everything beside them
// are the agent's alone whatever the umask, while they are in use.
TEST_F(AttackStoreSetup, TheDatabasesAndTheirJournalsArePrivateWhateverTheUmask) {
  const ScopedUmask mask(0);
  ASSERT_TRUE(m_sorvane->Init());
  const std::string www = m_agent.Path("www");
  fs::create_directories(www);
  WriteFileBytes(www + "/shell.php", "shell");
  std::string err;
  ASSERT_TRUE(CSingleton<CSorvanePrivate>::GetInstance()->DoQuaraFile("", www + "/shell.php", Md5Hex("shell"), err))
      << err;
  // Adding an entry writes to the whitelist database, as the quarantine above does for the other
  // one, so that both have journals to inspect.
  ASSERT_TRUE(CSingleton<CWhiteList>::GetInstance()->AddPath(www + "/other.php", Md5Hex("other"), nullptr));
  const std::string vestradb = Folder("vestradb") + "/webshell.db";
  const std::string whitelist = m_agent.StoreRoot() + "/whitelist.db";
  for (const std::string& db : {vestradb, whitelist}) {
    // The empty suffix is the database file itself. The loop has to run before TearDown, because
    // SQLite normally deletes the -wal and -shm files when the last connection closes.
    for (const char* suffix : {"", "-wal", "-shm"}) {
      SCOPED_TRACE(db + suffix);
      ASSERT_TRUE(PathExists(db + suffix));
      EXPECT_EQ(0600u, ModeOf(db + suffix));
    }
  }
}

}  // namespace
}  // namespace svtest
