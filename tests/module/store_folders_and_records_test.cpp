// What the store's set-up keeps from a power cut and from a lost database:
// every folder it makes is flushed into its parent before anything is put
// in it, and a database that is gone or emptied beside stored copies is
// not made anew.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "module/sorvane.h"
#include "platform/oru/file_info.h"
#include "platform/oru/log_message.h"
#include "platform/oru/path_text.h"
#include "support/forwarding_env.h"
#include "support/log_recorder.h"
#include "support/store_probe.h"
#include "support/temp_agent.h"
#include "support/test_sqlite_vfs.h"
#include "support/test_text.h"

namespace fs = std::filesystem;

namespace svtest {
namespace {

// The folders made, the flushes of a folder's entry and everything else
// that names a path, in their order.
class StepLog final : public ForwardingEnv {
 public:
  explicit StepLog(oru::IEnv& inner) : ForwardingEnv(inner) {}
  std::vector<std::string> steps;

  // One separator for all: Windows paths come with both.
  void Add(const std::string& what, std::string path) {
    for (char& c : path) c = c == '\\' ? '/' : c;
    steps.push_back(what + " " + path);
  }
  int MakeDirectory(const std::string& path, bool privateToOwner) override {
    Add("mkdir", path);
    return ForwardingEnv::MakeDirectory(path, privateToOwner);
  }
  int SyncParentOf(const std::string& path) override {
    Add("flush-entry", path);
    return ForwardingEnv::SyncParentOf(path);
  }
  int OpenDirectory(const std::string& path, oru::FsLinks links, oru::IFsCreateHook* create, oru::CFsHandle& dir,
                    std::string* where) override {
    Add("open", path);
    return ForwardingEnv::OpenDirectory(path, links, create, dir, where);
  }
  int CreateFileAt(const oru::CFsHandle& dir, const std::string& name, oru::CFsHandle& file) override {
    Add("create", oru::JoinPath(dir.path(), name));
    return ForwardingEnv::CreateFileAt(dir, name, file);
  }
};

// Each folder made is flushed into its parent, and nothing names a path in
// it before that.
void ExpectEachFolderFlushedBeforeUse(const std::vector<std::string>& steps, std::size_t expectedFolders) {
  std::size_t made = 0;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    if (steps[i].compare(0, 6, "mkdir ") != 0) continue;
    ++made;
    const std::string folder = steps[i].substr(6);
    bool flushed = false;
    for (std::size_t j = i + 1; j < steps.size() && !flushed; ++j) {
      flushed = steps[j] == "flush-entry " + folder;
      if (!flushed) {
        const std::size_t space = steps[j].find(' ');
        EXPECT_FALSE(oru::CFileInfo::IsWithin(steps[j].substr(space + 1), folder))
            << steps[j] << " before " << folder << " was flushed into its parent";
      }
    }
    EXPECT_TRUE(flushed) << folder << " never flushed into its parent";
  }
  EXPECT_EQ(expectedFolders, made);
}

class StoreFoldersAndRecordsTest : public ::testing::Test {
 protected:
  void SetUp() override { m_sorvane = CSingleton<CSorvane>::NewInstance(); }
  void TearDown() override {
    oru::SetEnvForTesting(&m_inner);
    ShutDownModule(m_sorvane);
  }
  CSorvanePrivate* Store() { return CSingleton<CSorvanePrivate>::GetInstance(); }

  std::string QuarantineOne() {
    fs::create_directories(m_agent.Path("www"));
    const std::string path = oru::CFileInfo(m_agent.Path("www/shell.php")).absoluteFilePath();
    WriteFileBytes(path, "<?php echo 1; ?>\n");
    std::string err;
    EXPECT_TRUE(Store()->DoQuaraFile("", path, Md5Hex("<?php echo 1; ?>\n"), err)) << err;
    return path;
  }
  std::size_t Copies(const std::string& dir) {
    std::size_t n = 0;
    for (const auto& entry : fs::directory_iterator(dir)) n += entry.is_regular_file() ? 1 : 0;
    return n;
  }
  // Tables in the database, read outside the store.
  static int TableCount(const std::string& db) {
    sqlite3* raw = nullptr;
    int count = -1;
    if (sqlite3_open_v2(db.c_str(), &raw, SQLITE_OPEN_READONLY, PlainSqliteVfs()) == SQLITE_OK) {
      sqlite3_stmt* stmt = nullptr;
      if (sqlite3_prepare_v2(raw, "select count(*) from sqlite_master where type='table'", -1, &stmt, nullptr) ==
              SQLITE_OK &&
          sqlite3_step(stmt) == SQLITE_ROW) {
        count = sqlite3_column_int(stmt, 0);
      }
      sqlite3_finalize(stmt);
    }
    sqlite3_close(raw);
    return count;
  }

  TempAgent m_agent;
  oru::IEnv& m_inner = oru::Env();
  CSorvane* m_sorvane = nullptr;
  LogRecorder m_log;
};

TEST_F(StoreFoldersAndRecordsTest, EveryFolderTheStoreMakesIsFlushedIntoItsParentBeforeUse) {
  StepLog log(m_inner);
  oru::SetEnvForTesting(&log);
  ASSERT_TRUE(m_sorvane->Init());
  ExpectEachFolderFlushedBeforeUse(log.steps, 3);  // vestradb, quarantine, quara_hex

  // Made again on first use, when it went missing.
  const std::string quaraDir = CSorvanePrivateProbe(Store()).QuaraDir();
  fs::remove_all(quaraDir);
  log.steps.clear();
  QuarantineOne();
  ExpectEachFolderFlushedBeforeUse(log.steps, 1);
  EXPECT_EQ(1u, Copies(quaraDir));
  // Private to the agent, as at start-up (Windows keeps no such mode).
  if (fs::path::preferred_separator == '/') {
    EXPECT_EQ(fs::perms::owner_all, fs::status(quaraDir).permissions() & fs::perms::all);
  }
}

TEST_F(StoreFoldersAndRecordsTest, ADatabaseLostOrEmptiedBesideStoredCopiesIsNotMadeAnew) {
  struct Case {
    const char* what;
    bool remove;  // else emptied to 0 bytes
  };
  const Case cases[] = {{"emptied", false}, {"removed", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(m_sorvane->Init());
    QuarantineOne();
    const CSorvanePrivateProbe probe(Store());
    const std::string db = probe.DbPath();
    const std::string quaraDir = probe.QuaraDir();
    ASSERT_EQ(1u, Copies(quaraDir));
    m_sorvane->Unint();
    for (const char* suffix : {"-wal", "-shm"}) std::remove((db + suffix).c_str());
    if (c.remove) {
      ASSERT_EQ(0, std::remove(db.c_str()));
    } else {
      fs::resize_file(db, 0);
    }

    m_log.Clear();
    EXPECT_FALSE(m_sorvane->Init());
    bool reported = false;
    for (const LogLine& line : m_log.Lines()) {
      reported = reported || (line.level == oru::OruLogError && line.file == "SorvanePrivate" &&
                              line.text == "webshell db " + db +
                                               " holds no records while the store holds 1 stored copies: it was "
                                               "emptied or lost, and is not made anew; put the database back, or "
                                               "move the copies away");
    }
    EXPECT_TRUE(reported);
    EXPECT_EQ(1u, Copies(quaraDir));
    EXPECT_EQ(0, TableCount(db)) << "the database was given its tables";

    // With the copies moved away the store starts, with a new database.
    m_sorvane->Unint();
    const std::string kept = m_agent.Path(std::string("kept-") + c.what);
    fs::rename(quaraDir, kept);
    ASSERT_TRUE(m_sorvane->Init());
    EXPECT_EQ(4, TableCount(db)) << "records, checksums, holding notes and fleet commands";
    m_sorvane->Unint();
  }
}

}  // namespace
}  // namespace svtest
