#include <atomic>
#include <chrono>
#include <cstdint>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/common/sqlite_db.h"
#include "platform/common/sqlite_test_db.h"
#include "support/temp_agent.h"
#include "support/test_sqlite_vfs.h"

namespace svtest {
namespace {

const int kSqliteError = 1, kSqliteBusy = 5, kSqliteLocked = 6, kSqliteCantopen = 14, kSqliteConstraint = 19,
          kSqliteRange = 25;

// Every row of a query on `db`, its fields joined by '|', NULL as "<null>";
// one element "error N" when it cannot be read.
std::vector<std::string> Rows(oru::ISqliteDB* db, const std::string& sql, const std::vector<std::string>& fields) {
  CSqliteStmtContainer stmt(db, db->Prepare(sql));
  if (stmt.get() == nullptr) return {"error " + std::to_string(db->GetErrorCode())};
  CSqliteQueryContainer query(db, stmt->ExecuteQuery());
  if (query.get() == nullptr) return {"error " + std::to_string(stmt->GetErrorCode())};
  std::vector<std::string> rows;
  while (!query->Eof()) {
    std::string row;
    for (const std::string& field : fields) {
      std::string text;
      if (!query->GetTextField(field, text)) return {"error " + std::to_string(query->GetErrorCode())};
      row += (row.empty() ? "" : "|") + (text.empty() ? std::string("<null>") : text);
    }
    rows.push_back(row);
    if (!query->NextRow()) return {"error " + std::to_string(query->GetErrorCode())};
  }
  return rows;
}

class SqliteDbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_db.Open(m_path)) << m_db.GetError();
    ASSERT_TRUE(
        m_db.Conn()->Exec("create table t(a int, b text, c int);"
                          "insert into t values(1,'one',10);"
                          "insert into t values(2,NULL,NULL);"));
  }
  void TearDown() override {
    SkipDatabaseSleeps(false);
    m_db.Close();
    RemoveTree(m_dir);
  }
  std::string m_dir = MakeTempDir();
  std::string m_path = m_dir + "/test.db";
  TestDb m_db;
};

TEST_F(SqliteDbTest, QueriesReadNamedFieldsAndNullAsEmpty) {
  oru::ISqliteDB* db = m_db.Conn();
  CSqliteStmtContainer stmt(db, db->Prepare("select a, b, c from t where a >= :min order by a"));
  ASSERT_NE(nullptr, stmt.get());
  ASSERT_TRUE(stmt->BindInt(":min", 1));
  CSqliteQueryContainer query(db, stmt->ExecuteQuery());
  ASSERT_NE(nullptr, query.get());

  int a = 0;
  std::int64_t c = 0;
  std::string b;
  ASSERT_FALSE(query->Eof());
  EXPECT_TRUE(query->GetIntField("a", a));
  EXPECT_TRUE(query->GetTextField("b", b));
  EXPECT_TRUE(query->GetInt64Field("c", c));
  EXPECT_EQ(1, a);
  EXPECT_EQ("one", b);
  EXPECT_EQ(10, c);
  EXPECT_FALSE(query->GetTextField("nosuch", b));
  EXPECT_EQ(kSqliteRange, query->GetErrorCode());

  ASSERT_TRUE(query->NextRow());
  ASSERT_FALSE(query->Eof());
  b = "stale";
  c = 99;
  EXPECT_TRUE(query->GetTextField("b", b));  // NULL: a successful read of nothing
  EXPECT_TRUE(query->GetInt64Field("c", c));
  EXPECT_EQ("", b);
  EXPECT_EQ(0, c);

  EXPECT_TRUE(query->NextRow());
  EXPECT_TRUE(query->Eof());
  EXPECT_FALSE(query->GetIntField("a", a));  // no current row
  EXPECT_FALSE(query->NextRow());
}

TEST_F(SqliteDbTest, FailuresCarryTheEngineCodes) {
  oru::ISqliteDB* db = m_db.Conn();
  EXPECT_EQ(nullptr, db->Prepare("select from nowhere"));
  EXPECT_EQ(kSqliteError, db->GetErrorCode());
  EXPECT_FALSE(db->GetErrorMsg().empty());
  EXPECT_FALSE(db->Exec("insert into nosuch values(1)"));
  EXPECT_EQ(kSqliteError, db->GetErrorCode());

  CSqliteStmtContainer stmt(db, db->Prepare("insert into t values(:a, :b, 0)"));
  ASSERT_NE(nullptr, stmt.get());
  EXPECT_FALSE(stmt->BindInt(":missing", 1));
  EXPECT_EQ(kSqliteRange, stmt->GetErrorCode());
  EXPECT_TRUE(stmt->BindInt(":a", 3));
  EXPECT_TRUE(stmt->BindText(":b", std::string("a\0b", 3)));
  EXPECT_TRUE(stmt->Execute());
  EXPECT_TRUE(stmt->Execute());  // a statement runs again after it ran

  TestDb other;
  EXPECT_FALSE(other.Open(m_dir));  // a directory
  EXPECT_EQ(kSqliteCantopen, other.GetError());
  EXPECT_FALSE(other.IsOpen());
}

TEST_F(SqliteDbTest, ContainersGiveTheirObjectsBack) {
  oru::ISqliteDB* db = m_db.Conn();
  {
    CSqliteStmtContainer stmt(db, db->Prepare("select a from t"));
    CSqliteQueryContainer query(db, stmt->ExecuteQuery());
    ASSERT_FALSE(query->Eof());
    // A table that a live query reads cannot be dropped.
    EXPECT_FALSE(db->Exec("drop table t"));
    EXPECT_EQ(kSqliteLocked, db->GetErrorCode());
  }
  EXPECT_TRUE(db->Exec("drop table t"));
}

// A statement prepared again by its text is the one kept from its last use:
// it must start as a new one would, however that use ended.
TEST_F(SqliteDbTest, AStatementUsedAgainStartsCleanAfterAFailedStep) {
  oru::ISqliteDB* db = m_db.Conn();
  ASSERT_TRUE(db->Exec("create unique index t_a on t(a)"));
  const char kInsert[] = "insert into t values(:a, :b, :c)";
  {
    CSqliteStmtContainer stmt(db, db->Prepare(kInsert));
    ASSERT_NE(nullptr, stmt.get());
    ASSERT_TRUE(stmt->BindInt(":a", 1) && stmt->BindText(":b", "dup") && stmt->BindInt(":c", 77));
    EXPECT_FALSE(stmt->Execute());
    EXPECT_EQ(kSqliteConstraint, stmt->GetErrorCode());
  }
  {
    CSqliteStmtContainer stmt(db, db->Prepare(kInsert));
    ASSERT_NE(nullptr, stmt.get());
    EXPECT_EQ(0, stmt->GetErrorCode());
    // Its own words, not those of the failure before.
    EXPECT_FALSE(stmt->BindInt(":missing", 1));
    EXPECT_EQ("column index out of range", stmt->GetErrorMsg());
    ASSERT_TRUE(stmt->BindInt(":a", 3));  // :b and :c unbound: NULL, not the failed use's values
    EXPECT_TRUE(stmt->Execute()) << stmt->GetErrorMsg();
  }
  const char kEvery[] = "select * from t order by a";
  EXPECT_EQ((std::vector<std::string>{"1|one|10", "2|<null>|<null>", "3|<null>|<null>"}),
            Rows(db, kEvery, {"a", "b", "c"}));

  // A query whose first step fails, then runs.
  const char kAbs[] = "select abs(:v) as v";
  for (const std::int64_t v : {std::numeric_limits<std::int64_t>::min(), std::int64_t{-5}}) {
    SCOPED_TRACE(v);
    CSqliteStmtContainer stmt(db, db->Prepare(kAbs));
    ASSERT_NE(nullptr, stmt.get());
    ASSERT_TRUE(stmt->BindInt(":v", v));
    CSqliteQueryContainer query(db, stmt->ExecuteQuery());
    if (v < -5) {
      EXPECT_EQ(nullptr, query.get()) << "abs of the least integer overflows";
      EXPECT_EQ(kSqliteError, stmt->GetErrorCode());
      EXPECT_EQ("integer overflow", stmt->GetErrorMsg());
      continue;
    }
    ASSERT_NE(nullptr, query.get()) << stmt->GetErrorMsg();
    std::int64_t got = 0;
    EXPECT_TRUE(query->GetInt64Field("v", got));
    EXPECT_EQ(5, got);
  }

  // Two uses of one text at once are two statements, each on its own row.
  {
    const char kAll[] = "select a from t order by a";
    CSqliteStmtContainer first(db, db->Prepare(kAll));
    CSqliteQueryContainer firstRows(db, first->ExecuteQuery());
    ASSERT_NE(nullptr, firstRows.get());
    ASSERT_TRUE(firstRows->NextRow());
    EXPECT_EQ((std::vector<std::string>{"1", "2", "3"}), Rows(db, kAll, {"a"}));
    int a = 0;
    EXPECT_TRUE(firstRows->GetIntField("a", a));
    EXPECT_EQ(2, a);
  }

  // A kept statement sees a column that another connection added.
  TestDb other;
  ASSERT_TRUE(other.Open(m_path));
  ASSERT_TRUE(other.Conn()->Exec("alter table t add column d text; update t set d = 'new' where a = 1"));
  EXPECT_EQ((std::vector<std::string>{"1|one|new", "2|<null>|<null>", "3|<null>|<null>"}),
            Rows(db, kEvery, {"a", "b", "d"}));
}

// Kept statements are reset: none holds a snapshot of the database, which
// would keep this connection from seeing others' commits and the log from
// being emptied.
TEST_F(SqliteDbTest, AKeptStatementHoldsNoReadTransaction) {
  oru::ISqliteDB* db = m_db.Conn();
  const char kCount[] = "select count(*) as n from t";
  EXPECT_EQ((std::vector<std::string>{"2"}), Rows(db, kCount, {"n"}));
  {
    CSqliteStmtContainer stmt(db, db->Prepare("select a from t order by a"));
    CSqliteQueryContainer query(db, stmt->ExecuteQuery());
    ASSERT_NE(nullptr, query.get());
    ASSERT_FALSE(query->Eof());  // left on its first row
  }
  TestDb other;
  ASSERT_TRUE(other.Open(m_path));
  ASSERT_TRUE(other.Conn()->Exec("insert into t values(3,'three',30)"));
  SkipDatabaseSleeps(true);  // a reader in the way fails the checkpoint at once
  EXPECT_EQ((std::vector<std::string>{"0|0|0"}),
            Rows(other.Conn(), "pragma wal_checkpoint(truncate)", {"busy", "log", "checkpointed"}));
  SkipDatabaseSleeps(false);
  EXPECT_EQ((std::vector<std::string>{"3"}), Rows(db, kCount, {"n"}));
}

// Closing finalizes the kept statements, so the file is let go at once;
// the connection opened next prepares its own.
TEST_F(SqliteDbTest, ClosingLetsGoOfTheFileAndAReopenedConnectionStartsAfresh) {
  const char kAll[] = "select a, b from t order by a";
  EXPECT_EQ((std::vector<std::string>{"1|one", "2|<null>"}), Rows(m_db.Conn(), kAll, {"a", "b"}));
  ASSERT_TRUE(PathExists(m_path + "-wal"));
  m_db.Close();
  // The last connection to let go of the file empties and removes the log.
  EXPECT_FALSE(PathExists(m_path + "-wal")) << "the file is still held open";
  {
    TestDb other;
    ASSERT_TRUE(other.Open(m_path));
    ASSERT_TRUE(other.Conn()->Exec("drop table t; create table t(a int, b text); insert into t values(5,'five');"));
  }
  ASSERT_TRUE(m_db.Open(m_path)) << m_db.GetStrError();
  EXPECT_EQ((std::vector<std::string>{"5|five"}), Rows(m_db.Conn(), kAll, {"a", "b"}));
  m_db.Close();
  ASSERT_TRUE(m_db.Open(m_path)) << m_db.GetStrError();
  EXPECT_EQ((std::vector<std::string>{"5|five"}), Rows(m_db.Conn(), kAll, {"a", "b"}));
}

TEST_F(SqliteDbTest, ASecondWriterWaitsForTheLockInsteadOfFailing) {
  std::atomic<bool> locked{false};
  std::thread holder([&] {
    TestDb other;
    ASSERT_TRUE(other.Open(m_path));
    ASSERT_TRUE(other.Conn()->Exec("begin exclusive; insert into t values(7,'held',0);"));
    locked = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    EXPECT_TRUE(other.Conn()->Exec("commit"));
  });
  while (!locked) std::this_thread::yield();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(m_db.Conn()->Exec("insert into t values(8,'waited',0)")) << m_db.Conn()->GetErrorCode();
  const auto waited = std::chrono::steady_clock::now() - start;
  holder.join();
  EXPECT_GE(waited, std::chrono::milliseconds(300));
}

TEST_F(SqliteDbTest, ALockHeldPastTheWaitFailsTheStatementWithBusy) {
  TestDb other;
  ASSERT_TRUE(other.Open(m_path));
  ASSERT_TRUE(other.Conn()->Exec("begin exclusive; insert into t values(7,'held',0);"));
  // The whole wait is asked for, none of it is slept.
  SkipDatabaseSleeps(true);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(m_db.Conn()->Exec("insert into t values(8,'refused',0)"));
  const auto waited = std::chrono::steady_clock::now() - start;
  SkipDatabaseSleeps(false);
  EXPECT_EQ(kSqliteBusy, m_db.Conn()->GetErrorCode());
  EXPECT_LT(waited, std::chrono::milliseconds(CSqliteDb::kBusyTimeoutMs / 2));

  EXPECT_TRUE(other.Conn()->Exec("commit"));
  EXPECT_TRUE(m_db.Conn()->Exec("insert into t values(8,'after',0)")) << m_db.Conn()->GetErrorCode();
}

}  // namespace
}  // namespace svtest
