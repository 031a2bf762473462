/*
 * Checks how Init lays out the quarantine store, how references to the store singleton are
 * counted, and what happens when a folder, the database or its schema cannot be used. Each test
 * makes a TempAgent before calling Init, then compares the store's state through the probe, the
 * files on disk and the recorded log. Log checks through Has include the source line of the
 * logging call, so moving such a call in SorvanePrivate means changing the number here.
 */
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "module/sorvane.h"
#include "platform/oru/dir_com.h"
#include "platform/oru/file_info.h"
#include "platform/oru/log_message.h"
#include "support/db_pages.h"
#include "support/fault_seam.h"
#include "support/log_recorder.h"
#include "support/store_probe.h"
#include "support/temp_agent.h"
#include "support/test_text.h"

namespace fs = std::filesystem;

namespace svtest {
namespace {

const int kEacces = 13;

// Holds one CSorvane reference for the length of a test. The store is a separate singleton that
// appears with Init, so a null Store() shows that no reference to it is left.
class StoreSetupTest : public ::testing::Test {
 protected:
  void SetUp() override { m_sorvane = CSingleton<CSorvane>::NewInstance(); }
  void TearDown() override { ShutDownModule(m_sorvane); }
  CSorvanePrivate* Store() { return CSingleton<CSorvanePrivate>::GetInstance(); }
  // Builds a new probe on each call, so it reads the store of that moment. The probe follows its
  // pointer unchecked, so a store must exist.
  CSorvanePrivateProbe Probe() { return CSorvanePrivateProbe(Store()); }
  // Puts a path into its absolute spelling, so that it can be compared as text with the paths the
  // store holds.
  std::string Canonical(const std::string& path) { return oru::CDirCom(path).absolutePath(); }

  CSorvane* m_sorvane = nullptr;
  LogRecorder m_log;
};

TEST_F(StoreSetupTest, LaysOutTheStoreUnderTheAgentsGlobalcfg) {
  TempAgent agent;
  ASSERT_TRUE(m_sorvane->Init());
  const std::string root = oru::CDirCom(agent.StoreRoot()).absolutePath();
  EXPECT_EQ(root + "/quarantine", Probe().QuaraDir());
  EXPECT_EQ(root + "/quara_hex", Probe().QuaraHexDir());
  EXPECT_EQ(oru::CDirCom(agent.StoreRoot() + "/vestradb").absoluteFilePath("webshell.db"), Probe().DbPath());
  for (const char* dir : {"quarantine", "quara_hex", "vestradb"}) {
    const fs::path path = fs::path(agent.StoreRoot()) / dir;
    EXPECT_TRUE(fs::is_directory(path)) << dir;
  }
  EXPECT_TRUE(fs::is_regular_file(agent.StoreRoot() + "/vestradb/webshell.db"));
  EXPECT_TRUE(Probe().Db().IsOpen());
  // A good set-up is silent; a log line of any level fails this.
  EXPECT_TRUE(m_log.Lines().empty());
}

TEST_F(StoreSetupTest, SecondInitAfterSuccessTakesNoFurtherReference) {
  TempAgent agent;
  ASSERT_TRUE(m_sorvane->Init());
  CSorvanePrivate* store = Store();
  ASSERT_TRUE(m_sorvane->Init());
  EXPECT_EQ(store, Store());
  // One Unint is enough only if the second Init left the count at 1.
  m_sorvane->Unint();
  EXPECT_EQ(nullptr, Store());  // the one reference is gone
}

// The store's count runs as follows: the failed Init leaves 1, the good one makes it 2, and Unint
// brings it to 1 with the database closed. The next Init makes it 2 again, Unint 1, and the direct
// RemoveInstance 0.
TEST_F(StoreSetupTest, FailedInitThenGoodInitReopensTheSameStore) {
  TempAgent agent(/*makeStoreRoot=*/false);
  EXPECT_FALSE(m_sorvane->Init());
  EXPECT_TRUE(m_log.Has(oru::OruLogWarning, "SorvanePrivate", 61, "mk vestradb dir err"));
  EXPECT_FALSE(fs::exists(agent.StoreRoot()));  // the root is never created
  CSorvanePrivate* store = Store();
  ASSERT_NE(nullptr, store);  // kept, with the reference the attempt took

  fs::create_directories(agent.StoreRoot());
  ASSERT_TRUE(m_sorvane->Init());
  EXPECT_EQ(store, Store());

  m_sorvane->Unint();
  ASSERT_EQ(store, Store());  // two references were taken, one given back
  EXPECT_FALSE(Probe().Db().IsOpen());

  ASSERT_TRUE(m_sorvane->Init());
  EXPECT_EQ(store, Store());
  EXPECT_TRUE(Probe().Db().IsOpen());

  m_sorvane->Unint();
  CSingleton<CSorvanePrivate>::RemoveInstance();
  EXPECT_EQ(nullptr, Store());
}

TEST_F(StoreSetupTest, UnintWithoutInitDoesNothing) {
  TempAgent agent;
  m_sorvane->Unint();
  EXPECT_EQ(nullptr, Store());
  EXPECT_TRUE(m_sorvane->Init());
}

// One row per folder: what Init must return, the log entry it must leave, and the folder that must
// not exist afterwards.
struct MkdirFault {
  int failingMkdir;  // counted from the first mkdir the set-up makes
  bool result;
  int level, line;
  const char* text;
  const char* missing;
};

// Set-up makes vestradb, quarantine and quara_hex in that order, so the count picks the folder
// that fails. Only the first failure stops Init, since the database lives in vestradb; without
// either of the others it still returns true.
TEST_F(StoreSetupTest, EachDirectoryThatCannotBeMadeFailsOrGoesOnAsItMust) {
  const MkdirFault cases[] = {
      {1, false, oru::OruLogWarning, 61, "mk vestradb dir err", "vestradb"},
      {2, true, oru::OruLogInfo, 70, "ffqq mkd quarantine Fail", "quarantine"},
      {3, true, oru::OruLogInfo, 79, "ffqq mkd quarahex Fail", "quara_hex"},
  };
  for (const MkdirFault& c : cases) {
    SCOPED_TRACE(c.text);
    TempAgent agent;
    // The recorder outlives a row, so an entry from the row before could otherwise satisfy the
    // check.
    m_log.Clear();
    svtest::FaultSeam fault(c.failingMkdir, kEacces, svtest::FaultSeam::OpMkdir);
    EXPECT_EQ(c.result, m_sorvane->Init());
    fault.Disarm();
    EXPECT_TRUE(m_log.Has(c.level, "SorvanePrivate", c.line, c.text));
    EXPECT_FALSE(fs::exists(fs::path(agent.StoreRoot()) / c.missing));
    if (c.result) {
      // The path is set all the same; writing into it fails later.
      EXPECT_EQ(Canonical(agent.StoreRoot()) + "/" + c.missing,
                c.line == 70 ? Probe().QuaraDir() : Probe().QuaraHexDir());
    } else {
      // Set-up gives up before it has a database path, so no file may appear either.
      EXPECT_TRUE(Probe().DbPath().empty());
      EXPECT_FALSE(fs::exists(agent.StoreRoot() + "/vestradb/webshell.db"));
    }
    m_sorvane->Unint();
    // A failed Init leaves its reference behind. Without this the next row would meet the old
    // store, with its old paths, instead of a new one.
    DropStore();
  }
}

// Calls the store's own Init rather than the one of CSorvane, to run the set-up again while the
// database is open. Afterwards the folder paths belong to the second agent and the open database
// still to the first.
TEST_F(StoreSetupTest, StoreInitOnAnOpenDatabaseRecomputesPathsWithoutReopening) {
  TempAgent first;
  ASSERT_TRUE(m_sorvane->Init());
  TempAgent second;  // the program now lives elsewhere
  ASSERT_TRUE(Store()->Init());
  EXPECT_EQ(Canonical(second.StoreRoot()) + "/quarantine", Probe().QuaraDir());
  EXPECT_TRUE(fs::is_directory(second.StoreRoot() + "/quara_hex"));
  EXPECT_TRUE(fs::is_directory(second.StoreRoot() + "/vestradb"));
  // Still the first agent's database: nothing was opened at the new place.
  EXPECT_FALSE(fs::exists(second.StoreRoot() + "/vestradb/webshell.db"));
  EXPECT_TRUE(Probe().Db().IsOpen());
  // Points the program's path back at the first agent, whose database is still open, before both
  // agents go out of scope.
  oru::CDirCom::SetCurrentAppPath(first.AppDir());
}

// Both rows must fail at the open step, and what stood at the path must stay as it was: the
// directory is still there, the bytes are unchanged.
TEST_F(StoreSetupTest, DatabasePathThatCannotBeADatabaseFailsAndIsLeftForInspection) {
  struct Case {
    const char* what;
    bool directory;
    int code;
  };
  const Case cases[] = {{"a directory", true, 14}, {"random bytes", false, 26}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempAgent agent;
    const std::string db = agent.StoreRoot() + "/vestradb/webshell.db";
    fs::create_directories(agent.StoreRoot() + "/vestradb");
    std::string noise;
    if (c.directory) {
      fs::create_directory(db);
    } else {
      // A fixed pattern, the same on each run: it starts 7, 138, 18 (269 % 251). It therefore does
      // not begin with the text that opens an SQLite file.
      for (int i = 0; i < 3000; ++i) noise.push_back(static_cast<char>((i * 131 + 7) % 251));
      WriteFileBytes(db, noise);
    }
    m_log.Clear();
    EXPECT_FALSE(m_sorvane->Init());
    EXPECT_TRUE(m_log.Has(oru::OruLogError, "SorvanePrivate", 90, "open webshell db err:" + std::to_string(c.code)));
    EXPECT_FALSE(Probe().Db().IsOpen());
    if (c.directory) {
      EXPECT_TRUE(fs::is_directory(db));
    } else {
      EXPECT_EQ(noise, ReadFileBytes(db));
    }
    m_sorvane->Unint();
    DropStore();
  }
}

TEST_F(StoreSetupTest, SchemaThatCannotBeUpgradedFailsWithTheDatabaseLeftOpen) {
  TempAgent agent;
  fs::create_directories(agent.StoreRoot() + "/vestradb");
  const std::string db = agent.StoreRoot() + "/vestradb/webshell.db";
  sqlite3* raw = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_open(db.c_str(), &raw));
  // The table already has the store's name but only these five columns, and that is what set-up
  // trips over.
  ASSERT_EQ(SQLITE_OK, sqlite3_exec(raw,
                                    "create table webshell_quarantine(srcpath NVARCHAR, checksum CHAR(32),"
                                    "quaratine_time char,quar_file NVARCHAR,Permission NVARCHAR);",
                                    nullptr, nullptr, nullptr));
  // Closed before Init, so that this connection cannot hold a lock on the file.
  sqlite3_close(raw);

  EXPECT_FALSE(m_sorvane->Init());
  // The entry is the one for initialising, not the one for opening, so the open had succeeded.
  // That is why the database is still open below, unlike in the test before.
  EXPECT_TRUE(m_log.Has(oru::OruLogError, "SorvanePrivate", 95, "init webshell db err:1"));
  EXPECT_TRUE(Probe().Db().IsOpen());
}

// Indexes are optional to the store: a damaged page that keeps them from being built costs three
// warnings, not the start. Quarantine and restore must then work without them.
TEST_F(StoreSetupTest, OlderDatabaseWithADamagedPageStartsWithoutItsIndexesAndWorks) {
  TempAgent agent;
  fs::create_directories(agent.StoreRoot() + "/vestradb");
  const std::string db = agent.StoreRoot() + "/vestradb/webshell.db";
  ASSERT_NE(0u, MakeOlderDbWithDamagedPage(db, /*allColumns=*/true));

  ASSERT_TRUE(m_sorvane->Init());
  for (const char* index :
       {"webshell_quarantine_path_md5", "webshell_quarantine_quar_file", "webshell_quarantine_time"}) {
    const std::string expected =
        std::string("webshell db index ") + index + " not built, err:11; the store goes on without it";
    // Searched by hand because Has would also need a source line; only level, file and text matter
    // here.
    bool logged = false;
    for (const LogLine& line : m_log.Lines()) {
      logged = logged || (line.level == oru::OruLogWarning && line.file == "SorvanePrivate" && line.text == expected);
    }
    EXPECT_TRUE(logged) << expected;
  }
  // A failed index must not be reported as a failed set-up too.
  EXPECT_FALSE(m_log.HasText("init webshell db err"));

  fs::create_directories(agent.Path("www"));
  const std::string bytes = Pattern(5000, 7);
  WriteFileBytes(agent.Path("www/shell.php"), bytes);
  // The path as the store records it.
  const std::string path = oru::CFileInfo(agent.Path("www/shell.php")).absoluteFilePath();
  std::string err;
  ASSERT_TRUE(Store()->DoQuaraFile("", path, Md5Hex(bytes), err)) << err;
  EXPECT_FALSE(PathExists(path));
  // Restore has to find the record by path and checksum with none of the three indexes there, and
  // bring back the same bytes.
  ASSERT_EQ(emRetSuccess, Store()->DoRestoreFile("", path, Md5Hex(bytes), err)) << err;
  EXPECT_EQ(bytes, ReadFileBytes(path));
}

}  // namespace
}  // namespace svtest
