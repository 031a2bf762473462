// Housekeeping when the database or the file system fails: whatever step
// fails, however the database is hurt (one damaged index page, another
// process holding the write lock), no stored copy that a surviving record
// names is deleted.
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <set>
#include <utility>

#include "platform/oru/time_util.h"
#include "store/store_fixture.h"
#include "support/db_pages.h"
#include "support/file_time.h"
#include "support/sys_codes.h"
#include "support/test_clock.h"
#include "support/test_sqlite_vfs.h"
#include "support/time_zone.h"

namespace fs = std::filesystem;

namespace svtest {
namespace {

using Named = std::pair<int, std::string>;  // kind, stored name

// A store with something for every rule of the three passes. Old copies
// are older than the age limit by their modification time, old records by
// their time text.
struct LaidCopy {
  int kind;
  const char* name;
  bool old;
};
struct LaidRecord {
  const char* name;
  int kind;
  bool old;
};
const LaidCopy kCopies[] = {
    {0, "OLD_REC", true},      // old copy, young record: both go in the first pass
    {0, "OLD_OLDREC", true},   // old copy, old record
    {0, "OLD_ORPHAN", true},   // old copy, no record
    {0, "NEW_REC", false},     // stays with its record
    {0, "NEW_OLDREC", false},  // goes after its old record, in the third pass
    {0, "NEW_TWICE", false},   // an old and a young record: the young one keeps it
    {1, "HEX_REC", true},      // a kind 1 copy stays while a kind 1 record uses it
    {1, "HEX_OLDREC", false},  // its record goes in the third pass, after the copies' pass
    {1, "HEX_KIND0", false},   // named by a kind 0 record only
    {1, "HEX_ORPHAN", false}, {1, "HEX_TWICE", false},
};
const LaidRecord kRecords[] = {
    {"OLD_REC", 0, false},   {"OLD_OLDREC", 0, true}, {"NEW_REC", 0, false},   {"NEW_OLDREC", 0, true},
    {"NEW_TWICE", 0, true},  {"NEW_TWICE", 0, false}, {"HEX_REC", 1, false},   {"HEX_OLDREC", 1, true},
    {"HEX_KIND0", 0, false}, {"HEX_TWICE", 1, true},  {"HEX_TWICE", 1, false},
};
// What one run that nothing disturbs leaves.
const std::set<Named> kCopiesAfterOneRun = {
    {0, "NEW_REC"}, {0, "NEW_TWICE"}, {1, "HEX_OLDREC"}, {1, "HEX_REC"}, {1, "HEX_TWICE"}};
const std::multiset<Named> kRecordsAfterOneRun = {
    {0, "NEW_REC"}, {0, "NEW_TWICE"}, {0, "HEX_KIND0"}, {1, "HEX_REC"}, {1, "HEX_TWICE"}};

class HousekeepingFaultsTest : public StoreTest {
 protected:
  void SetUp() override {
    // A lock held elsewhere fails a statement without the busy handler's
    // real wait; the pause after every entry is skipped.
    SkipDatabaseSleeps(true);
    m_sleeps.emplace();
    StoreTest::SetUp();
    m_clock.emplace(LocalSeconds(2026, 6, 15, 12, 0, 0));
    m_limit = CSorvanePrivateProbe::AgeLimit();
  }
  void TearDown() override {
    m_clock.reset();
    m_sleeps.reset();
    SkipDatabaseSleeps(false);
    StoreTest::TearDown();
  }

  // Runs SQL on a connection of the test's own.
  ::testing::AssertionResult Raw(const std::string& sql) {
    sqlite3* db = nullptr;
    int rc = sqlite3_open(Probe().DbPath().c_str(), &db);
    if (rc == SQLITE_OK) rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    const std::string message = sqlite3_errmsg(db);
    sqlite3_close(db);
    if (rc == SQLITE_OK) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << sql.substr(0, 60) << ": " << message;
  }

  // Lays the store out afresh: the copies of kCopies and nothing else, the
  // records of kRecords and no other.
  void LayOut() {
    for (int kind : {0, 1}) {
      for (const std::string& name : StoredNames(kind)) fs::remove_all(StoredPath(kind, name));
    }
    for (const LaidCopy& c : kCopies) {
      const std::string path = StoredPath(c.kind, c.name);
      WriteFileBytes(path, "QUJD");
      ASSERT_TRUE(SetModifyTime(path, c.old ? m_limit - 1000 : m_limit + 1000));
    }
    std::string sql = "begin; delete from webshell_quarantine;";
    for (const LaidRecord& r : kRecords) {
      sql += std::string("insert into webshell_quarantine values('/w/") + r.name + "','" + Md5Hex(r.name) + "','" +
             (r.old ? "2026-01-01 00:00:00" : "2026-06-01 00:00:00") + "','" + r.name + "','', " +
             std::to_string(r.kind) + ");";
    }
    ASSERT_TRUE(Raw(sql + "commit;"));
  }

  std::set<Named> Copies() {
    std::set<Named> out;
    for (int kind : {0, 1}) {
      for (const std::string& name : StoredNames(kind)) out.insert({kind, name});
    }
    return out;
  }

  // Every record, read to the end by a table scan (which no index page is
  // part of), or a failure.
  ::testing::AssertionResult ReadRecords(std::multiset<Named>& out) {
    out.clear();
    sqlite3* db = nullptr;
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_open_v2(Probe().DbPath().c_str(), &db, SQLITE_OPEN_READONLY, PlainSqliteVfs());
    if (rc == SQLITE_OK) {
      rc = sqlite3_prepare_v2(db, "select quara_type, quar_file from webshell_quarantine not indexed", -1, &stmt,
                              nullptr);
    }
    while (rc == SQLITE_OK && (rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      const unsigned char* name = sqlite3_column_text(stmt, 1);
      out.insert({sqlite3_column_int(stmt, 0), name != nullptr ? reinterpret_cast<const char*>(name) : ""});
      rc = SQLITE_OK;
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    if (rc == SQLITE_DONE) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "records unreadable: " << sqlite3_errstr(rc);
  }

  // The invariant: a copy that was there before and that a record still
  // names is still there.
  ::testing::AssertionResult NoNamedCopyLost(const std::set<Named>& before) {
    std::multiset<Named> records;
    ::testing::AssertionResult read = ReadRecords(records);
    if (!read) return read;
    const std::set<Named> now = Copies();
    for (const Named& record : records) {
      if (before.count(record) != 0 && now.count(record) == 0) {
        return ::testing::AssertionFailure()
               << "kind " << record.first << " copy " << record.second << " is gone, its record stays";
      }
    }
    return ::testing::AssertionSuccess();
  }

  ::testing::AssertionResult LeftAsOneRunLeaves() {
    std::multiset<Named> records;
    ::testing::AssertionResult read = ReadRecords(records);
    if (!read) return read;
    if (Copies() != kCopiesAfterOneRun) return ::testing::AssertionFailure() << "the copies left differ";
    if (records != kRecordsAfterOneRun) return ::testing::AssertionFailure() << "the records left differ";
    return ::testing::AssertionSuccess();
  }

  ScopedTimeZone m_zone{"UTC0"};
  std::optional<svtest::RecordingSleeps> m_sleeps;
  std::optional<svtest::FixedClock> m_clock;
  std::int64_t m_limit = 0;
};

TEST_F(HousekeepingFaultsTest, ARunThatNothingDisturbsCleansAsTheRulesSay) {
  LayOut();
  m_store->RunHousekeeping();
  EXPECT_TRUE(LeftAsOneRunLeaves());
  // A second run finds the kind 1 copy whose record the first run's last
  // pass deleted.
  m_store->RunHousekeeping();
  EXPECT_EQ((std::set<Named>{{0, "NEW_REC"}, {0, "NEW_TWICE"}, {1, "HEX_REC"}, {1, "HEX_TWICE"}}), Copies());
}

TEST_F(HousekeepingFaultsTest, NoCopyARecordNamesGoesWhicheverStepFails) {
  const struct {
    const char* what;
    unsigned ops;
    int code;
    std::int64_t times;  // how many steps fail from the k-th on
    int atLeast;         // steps a sweep that reaches the third pass counts
  } sweeps[] = {
      {"files", svtest::FaultSeam::OpAll & ~unsigned{svtest::FaultSeam::OpDatabase}, kErrIo, 1, 5},
      {"database busy for a moment", svtest::FaultSeam::OpDatabase, SQLITE_BUSY, 1, 20},
      {"database locked elsewhere from the k-th lock on", svtest::FaultSeam::OpDatabase, SQLITE_BUSY, 1000000, 20},
      {"database I/O", svtest::FaultSeam::OpDatabase, SQLITE_IOERR, 1, 20},
      {"database damaged", svtest::FaultSeam::OpDatabase, SQLITE_CORRUPT, 1, 20},
      {"database out of memory", svtest::FaultSeam::OpDatabase, SQLITE_NOMEM, 1, 20},
      {"database lost from the k-th step on", svtest::FaultSeam::OpDatabase, SQLITE_IOERR, 1000000, 20},
  };
  for (const auto& sweep : sweeps) {
    int k = 1;
    for (;; ++k) {
      SCOPED_TRACE(std::string(sweep.what) + " k=" + std::to_string(k));
      ASSERT_NO_FATAL_FAILURE(LayOut());
      // Closed, so that reopening it is one of the steps.
      Probe().Db().Close();
      const std::set<Named> before = Copies();
      svtest::FaultSeam fault(k, sweep.code, sweep.ops, sweep.times);
      m_store->RunHousekeeping();
      const bool fired = fault.Fired();
      fault.Disarm();
      ASSERT_TRUE(NoNamedCopyLost(before));
      if (!fired) {
        // Past the last step: this run went undisturbed.
        ASSERT_TRUE(LeftAsOneRunLeaves());
        break;
      }
    }
    EXPECT_GT(k, sweep.atLeast) << sweep.what;
    std::cout << "housekeeping sweep, " << sweep.what << ": " << k - 1 << " steps failed in turn\n";
  }
}

TEST_F(HousekeepingFaultsTest, ADamagedIndexPageCostsNoCopyARecordNames) {
  for (const char* index :
       {"webshell_quarantine_path_md5", "webshell_quarantine_quar_file", "webshell_quarantine_time"}) {
    SCOPED_TRACE(index);
    ASSERT_NO_FATAL_FAILURE(LayOut());
    Probe().Db().Close();
    const std::string db = Probe().DbPath();
    ASSERT_TRUE(CheckpointInto(db));
    const std::uint32_t root = RootPageOf(db, index);
    const std::string sound = ReadFileBytes(db);
    DbPages pages(db);
    ASSERT_EQ(0x0au, pages.Type(root)) << "the whole index is one leaf page";
    ASSERT_TRUE(pages.Damage(root));
    ASSERT_NE("ok", IntegrityCheck(db));

    const std::set<Named> before = Copies();
    m_store->RunHousekeeping();
    EXPECT_TRUE(NoNamedCopyLost(before));
    EXPECT_EQ(SQLITE_CORRUPT, Probe().Db().GetError());

    // With the page sound again (from a backup, say), the next run does
    // what the damaged one left undone, as if it had been the only one.
    Probe().Db().Close();
    WriteFileBytes(db, sound);
    ASSERT_EQ("ok", IntegrityCheck(db));
    m_store->RunHousekeeping();
    EXPECT_TRUE(LeftAsOneRunLeaves());
  }
}

TEST_F(HousekeepingFaultsTest, AWriteLockHeldElsewhereCostsNoCopyARecordNames) {
  LayOut();
  sqlite3* holder = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_open(Probe().DbPath().c_str(), &holder));
  ASSERT_EQ(SQLITE_OK, sqlite3_exec(holder, "begin exclusive", nullptr, nullptr, nullptr));

  const std::set<Named> before = Copies();
  m_store->RunHousekeeping();
  EXPECT_EQ(SQLITE_BUSY, Probe().Db().GetError());
  std::multiset<Named> records;
  ASSERT_TRUE(ReadRecords(records));
  EXPECT_EQ(std::size(kRecords), records.size()) << "no record could be deleted";
  EXPECT_TRUE(NoNamedCopyLost(before));
  // Reading still works: the copies no record names went, of either kind.
  EXPECT_EQ(0u, Copies().count({1, "HEX_ORPHAN"}));
  EXPECT_EQ(0u, Copies().count({1, "HEX_KIND0"}));
  EXPECT_EQ(0u, Copies().count({0, "OLD_ORPHAN"}));
  for (const LaidCopy& c : kCopies) {
    if (c.kind == 0 && std::string(c.name) != "OLD_ORPHAN") {
      EXPECT_EQ(1u, Copies().count({0, c.name})) << c.name;
    }
  }

  sqlite3_exec(holder, "rollback", nullptr, nullptr, nullptr);
  sqlite3_close(holder);
  m_store->RunHousekeeping();
  EXPECT_TRUE(LeftAsOneRunLeaves());
}

}  // namespace
}  // namespace svtest
