#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/common/sqlite_db.h"
#include "platform/common/sqlite_test_db.h"
#include "support/temp_agent.h"
#include "support/test_sqlite_vfs.h"

namespace svtest {
namespace {

const int kSqliteError = 1, kSqliteBusy = 5, kSqliteLocked = 6, kSqliteCantopen = 14, kSqliteRange = 25;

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
