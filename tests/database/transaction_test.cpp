// Records written in one transaction: all of them are there after the
// commit, none after a rollback, and another connection sees none before
// the commit.
#include <string>

#include "database/db_fixture.h"
#include "support/test_sqlite_vfs.h"

namespace svtest {
namespace {

class TransactionTest : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    OpenAndInit();
  }
  std::size_t Rows() { return RawColumn("select srcpath from webshell_quarantine").size(); }
  void InsertThree() {
    for (const char* name : {"A", "B", "C"}) {
      ASSERT_TRUE(m_db.InsertQuaraRecord(std::string("/w/") + name, "0123456789abcdef0123456789abcdef",
                                         "2026-01-01 00:00:00", name, "", 0))
          << m_db.GetError();
    }
  }
};

TEST_F(TransactionTest, ACommitKeepsEveryRecordAndARollbackNone) {
  for (const bool commit : {false, true}) {
    SCOPED_TRACE(commit ? "commit" : "rollback");
    const std::size_t before = Rows();
    ASSERT_TRUE(m_db.Begin()) << m_db.GetError();
    InsertThree();
    EXPECT_EQ(before, Rows()) << "seen by another connection before the end";
    ASSERT_TRUE(commit ? m_db.Commit() : m_db.RollBack()) << m_db.GetError();
    EXPECT_EQ(before + (commit ? 3 : 0), Rows());
  }
}

TEST_F(TransactionTest, EndingATransactionThatWasNotBegunFails) {
  EXPECT_FALSE(m_db.Commit());
  EXPECT_EQ(SQLITE_ERROR, m_db.GetError());
  EXPECT_FALSE(m_db.RollBack());
  // Records written after that are kept as on their own.
  InsertThree();
  EXPECT_EQ(3u, Rows());
}

TEST_F(TransactionTest, ABeginWaitsForAnotherWriterAndFailsBusyWhenItDoesNotLetGo) {
  CSorvaneDatabase other;
  ASSERT_TRUE(other.Open(m_path));
  ASSERT_TRUE(m_db.Begin());
  // The busy handler's wait runs out without real sleeping.
  SkipDatabaseSleeps(true);
  EXPECT_FALSE(other.Begin());
  SkipDatabaseSleeps(false);
  EXPECT_EQ(SQLITE_BUSY, other.GetError());
  ASSERT_TRUE(m_db.Commit());
  EXPECT_TRUE(other.Begin()) << other.GetError();
  EXPECT_TRUE(other.RollBack());
}

}  // namespace
}  // namespace svtest
