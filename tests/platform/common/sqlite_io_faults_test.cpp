// SQLite's own file I/O failing under a connection (the test file layer's
// faults, support/test_sqlite_vfs.h): every open, read, write and sync of
// an operation fails in turn, each failure is reported with the engine's
// code, and the database is left as it was.
#include <cstdio>
#include <iostream>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "platform/common/sqlite_db.h"
#include "platform/common/sqlite_test_db.h"
#include "support/fault_seam.h"
#include "support/temp_agent.h"
#include "support/test_sqlite_vfs.h"

namespace svtest {
namespace {

// SQLite's primary result codes. A test hands one to the fault seam and expects the same number
// back from the connection, statement or query, so a layer that changed or swallowed the code
// would be noticed.
const int kSqliteBusy = 5, kSqliteIoerr = 10, kSqliteFull = 13, kSqliteCantopen = 14;
// 200 texts of 100 bytes are at least 20,000 bytes, about five pages of 4096. The expected states
// spell the count out ("200 rows", "201 rows") and have to change with it.
const int kRows = 200;

class SqliteIoFaultsTest : public ::testing::Test {
 protected:
  // An ASSERT that fails in here keeps the test body from running.
  void SetUp() override { MakeDatabase(); }
  void TearDown() override {
    // The lock test turns the sleeps off for the whole process; turning them on again here also
    // covers a test that returned early at an ASSERT.
    SkipDatabaseSleeps(false);
    RemoveTree(m_dir);
  }

  // A fresh file, its rows over several pages: reading them to the end
  // takes several reads.
  void MakeDatabase() {
    // The log and its index go with the database, or SQLite could read a leftover log as part of
    // the new file. A name that does not exist makes remove fail, which does not matter here.
    for (const char* suffix : {"", "-wal", "-shm"}) std::remove((m_path + suffix).c_str());
    TestDb db;
    ASSERT_TRUE(db.Open(m_path)) << db.GetStrError();
    // One transaction for all the inserts, so that there is one commit and not 200.
    std::string sql = "begin; create table t(a int, b text);";
    for (int i = 0; i < kRows; ++i) {
      sql += "insert into t values(" + std::to_string(i) + ", '" + std::string(100, 'x') + "');";
    }
    ASSERT_TRUE(db.Conn()->Exec(sql + "commit;"));
  }

  // Arms the fault, runs `operation`, disarms; whether the fault fired.
  template <class Operation>
  static bool Faulted(std::int64_t k, int code, Operation operation, std::int64_t times = 1) {
    svtest::FaultSeam fault(k, code, svtest::FaultSeam::OpDatabase, times);
    operation();
    const bool fired = fault.Fired();
    // Disarmed before returning, so that what the caller does next, such as reading State(), meets
    // no fault.
    fault.Disarm();
    return fired;
  }

  // What the file holds, read by a connection of its own: the row count,
  // the rows changed to 'y' and the engine's integrity verdict.
  std::string State() {
    TestDb db;
    if (!db.Open(m_path)) return "unopenable: " + db.GetStrError();
    oru::ISqliteDB* conn = db.Conn();
    // total gives 0.0 for a table without rows, where sum would give null.
    CSqliteStmtContainer count(conn, conn->Prepare("select count(*) as n, total(b = 'y') as y from t"));
    CSqliteQueryContainer rows(conn, count.get() != nullptr ? count->ExecuteQuery() : nullptr);
    int n = -1, y = -1;
    if (rows.get() == nullptr || !rows->GetIntField("n", n) || !rows->GetIntField("y", y)) return "unreadable";
    CSqliteStmtContainer check(conn, conn->Prepare("pragma integrity_check"));
    CSqliteQueryContainer verdict(conn, check.get() != nullptr ? check->ExecuteQuery() : nullptr);
    std::string text = "unchecked";
    if (verdict.get() != nullptr) verdict->GetTextField("integrity_check", text);
    return std::to_string(n) + " rows, " + std::to_string(y) + " changed, " + text;
  }

  // Declared before m_path, whose initialiser uses it; members are initialised in this order.
  std::string m_dir = MakeTempDir();
  std::string m_path = m_dir + "/io.db";
};

// Raises k until a round ends without the fault having fired. If opening took six steps, k = 1 to
// 6 would each fail and k = 7 would go through, which ends the loop with k - 1 = 6 failed steps.
TEST_F(SqliteIoFaultsTest, EveryStepOfOpeningCanFail) {
  for (int code : {kSqliteIoerr, kSqliteCantopen}) {
    int k = 1;
    for (;; ++k) {
      SCOPED_TRACE("code " + std::to_string(code) + " k=" + std::to_string(k));
      TestDb db;
      bool opened = false;
      if (!Faulted(k, code, [&] { opened = db.Open(m_path); })) {
        EXPECT_TRUE(opened) << db.GetStrError();
        break;
      }
      EXPECT_FALSE(opened);
      EXPECT_FALSE(db.IsOpen());
      EXPECT_EQ(code, db.GetError());
      EXPECT_FALSE(db.GetStrError().empty());
    }
    // Guards against a seam that never fires, with which the loop would end at k = 1 having tested
    // nothing.
    EXPECT_GT(k, 1) << "opening reads the file";
    std::cout << "opening, code " << code << ": " << k - 1 << " steps failed in turn\n";
  }
  EXPECT_EQ("200 rows, 0 changed, ok", State());
}

TEST_F(SqliteIoFaultsTest, AWriteOrCommitThatFailsIsReportedAndLeavesTheDatabaseAsItWas) {
  struct Case {
    const char* what;
    // The code is fetched inside the run, from the object that reports it: the connection for Exec
    // and a failed Prepare, the statement for a failed bind or execution.
    bool (*run)(oru::ISqliteDB* conn, int& error);
    const char* after;  // the state once the change went through
  };
  const Case cases[] = {
      {"insert through Exec",
       [](oru::ISqliteDB* conn, int& error) {
         const bool ok = conn->Exec("insert into t values(-1, 'y')");
         error = conn->GetErrorCode();
         return ok;
       },
       "201 rows, 1 changed, ok"},
      {"update of every row through a statement",
       [](oru::ISqliteDB* conn, int& error) {
         CSqliteStmtContainer stmt(conn, conn->Prepare("update t set b = :b"));
         if (stmt.get() == nullptr) {
           error = conn->GetErrorCode();
           return false;
         }
         const bool ok = stmt->BindText(":b", "y") && stmt->Execute();
         error = stmt->GetErrorCode();
         return ok;
       },
       "200 rows, 200 changed, ok"},
  };
  for (const Case& c : cases) {
    for (int code : {kSqliteIoerr, kSqliteFull}) {
      // The round that ends the loop below commits its change, so each pair of change and code
      // starts from a new file. The macro is needed because an ASSERT inside the helper returns
      // from the helper only.
      ASSERT_NO_FATAL_FAILURE(MakeDatabase());
      int k = 1;
      for (;; ++k) {
        SCOPED_TRACE(std::string(c.what) + " code " + std::to_string(code) + " k=" + std::to_string(k));
        // A connection of its own each time: an empty page cache reads
        // what the change needs.
        TestDb db;
        // Opened before the fault is armed, so that k counts the steps of the change alone.
        ASSERT_TRUE(db.Open(m_path)) << db.GetStrError();
        bool ok = false;
        int error = 0;
        const bool fired = Faulted(k, code, [&] { ok = c.run(db.Conn(), error); });
        db.Close();
        if (!fired) {
          EXPECT_TRUE(ok) << error;
          EXPECT_EQ(c.after, State());
          break;
        }
        EXPECT_FALSE(ok);
        EXPECT_EQ(code, error);
        // Fatal, since the next k works on the same file and would start from a wrong state.
        ASSERT_EQ("200 rows, 0 changed, ok", State());
      }
      EXPECT_GT(k, 2) << "the change writes and syncs";
      std::cout << c.what << ", code " << code << ": " << k - 1 << " steps failed in turn\n";
    }
  }
}

// Reads every row of t; where it stopped and the code there, if it did.
struct ReadOutcome {
  int rows = 0;
  std::string where;
  int error = 0;
};
ReadOutcome ReadEveryRow(oru::ISqliteDB* conn) {
  ReadOutcome out;
  // The stages take their code from different objects: prepare from the connection, run from the
  // statement, next row from the query.
  oru::ISqliteStmt* raw = conn->Prepare("select a, b from t");
  CSqliteStmtContainer stmt(conn, raw);
  if (raw == nullptr) {
    out.where = "prepare";
    out.error = conn->GetErrorCode();
    return out;
  }
  CSqliteQueryContainer query(conn, stmt->ExecuteQuery());
  if (query.get() == nullptr) {
    out.where = "run";
    out.error = stmt->GetErrorCode();
    return out;
  }
  while (!query->Eof()) {
    // Counted before stepping on: a failure between the 40th and the 41st row leaves rows at 40.
    ++out.rows;
    if (!query->NextRow()) {
      out.where = "next row";
      out.error = query->GetErrorCode();
      return out;
    }
  }
  return out;
}

// Gathers over all k the stages at which a read failed. The set is checked at the end, since which
// k falls in which stage depends on the page layout.
TEST_F(SqliteIoFaultsTest, AReadThatFailsIsReportedByTheStepThatMadeIt) {
  std::set<std::string> failedAt;
  int k = 1;
  for (;; ++k) {
    SCOPED_TRACE("k=" + std::to_string(k));
    TestDb db;
    ASSERT_TRUE(db.Open(m_path)) << db.GetStrError();
    oru::ISqliteDB* conn = db.Conn();
    ReadOutcome read;
    const bool fired = Faulted(k, kSqliteIoerr, [&] { read = ReadEveryRow(conn); });
    if (!fired) {
      EXPECT_EQ(kRows, read.rows);
      EXPECT_EQ("", read.where);
      break;
    }
    EXPECT_NE("", read.where) << "a failed read went unreported";
    EXPECT_EQ(kSqliteIoerr, read.error) << read.where;
    EXPECT_LT(read.rows, kRows);
    failedAt.insert(read.where);
    // The statement that failed is used again, on the same connection.
    const ReadOutcome again = ReadEveryRow(conn);
    EXPECT_EQ(kRows, again.rows) << again.where << " " << again.error;
    EXPECT_EQ("", again.where);
  }
  std::cout << "reading every row: " << k - 1 << " steps failed in turn\n";
  EXPECT_EQ(1u, failedAt.count("run")) << "the first row's read";
  EXPECT_EQ(1u, failedAt.count("next row")) << "a read past the first page";
}

TEST_F(SqliteIoFaultsTest, ALockThatIsBusyOnceIsWaitedOutOneHeldOnFailsTheStatement) {
  TestDb db;
  ASSERT_TRUE(db.Open(m_path)) << db.GetStrError();
  oru::ISqliteDB* conn = db.Conn();
  bool ok = false;
  // With times at 1 only the first attempt finds the lock busy, and the retry stores the row.
  EXPECT_TRUE(Faulted(1, kSqliteBusy, [&] { ok = conn->Exec("insert into t values(-1, 'y')"); }));
  EXPECT_TRUE(ok) << conn->GetErrorCode();

  SkipDatabaseSleeps(true);
  // So many busy answers outlast the retries, and without the sleeps giving up takes no real
  // waiting.
  EXPECT_TRUE(Faulted(
      1, kSqliteBusy, [&] { ok = conn->Exec("insert into t values(-2, 'y')"); }, 1000000));
  EXPECT_FALSE(ok);
  EXPECT_EQ(kSqliteBusy, conn->GetErrorCode());
  db.Close();
  // Only the first insert counts: with row -2 stored as well this would be 202 rows, 2 changed.
  EXPECT_EQ("201 rows, 1 changed, ok", State());
}

}  // namespace
}  // namespace svtest
