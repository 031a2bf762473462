#include <string>
#include <vector>

#include "database/db_fixture.h"

namespace svtest {
namespace {

// The database of the store with its own connection in reach.
class ConnectedDb : public CSorvaneDatabase {
 public:
  // One text column of the first row of `sql` on this connection, or "<none>".
  std::string First(const std::string& sql, const std::string& column) {
    std::string value = "<none>";
    CSqliteStmtContainer stmt(m_pDb, m_pDb->Prepare(sql));
    if (stmt.get() == nullptr) return value;
    CSqliteQueryContainer query(m_pDb, stmt->ExecuteQuery());
    if (query.get() != nullptr && !query->Eof()) query->GetTextField(column, value);
    return value;
  }
};

const std::string kMd5 = "0123456789abcdef0123456789abcdef";

using JournalTest = DbTest;

TEST_F(JournalTest, NewDatabaseKeepsAWriteAheadLogAndFlushesEveryCommit) {
  ConnectedDb db;
  ASSERT_TRUE(db.Open(m_path)) << db.GetError();
  ASSERT_TRUE(db.InitTables()) << db.GetError();
  EXPECT_EQ("wal", db.First("PRAGMA journal_mode", "journal_mode"));
  EXPECT_EQ("2", db.First("PRAGMA synchronous", "synchronous"));  // FULL
  // The mode is the file's: every other connection finds it too.
  EXPECT_EQ((std::vector<std::string>{"wal"}), RawColumn("PRAGMA journal_mode"));
  ASSERT_TRUE(db.InsertQuaraRecord("/a", kMd5, "2024-01-01 00:00:00", "NAME", "", 0));
  // A commit is in the log, where another connection reads it at once.
  EXPECT_EQ((std::vector<std::string>{"/a"}), RawColumn("select srcpath from webshell_quarantine"));
  db.Close();
  EXPECT_EQ((std::vector<std::string>{"/a"}), RawColumn("select srcpath from webshell_quarantine"));
}

TEST_F(JournalTest, RollbackDatabaseOfAnOlderBuildIsTakenOverWithItsRecords) {
  Raw("PRAGMA journal_mode=delete;"
      "create table webshell_md5file(showpath NVARCHAR, checksum CHAR(32),srcpath NVARCHAR);"
      "create table webshell_quarantine(srcpath NVARCHAR, checksum CHAR(32),quaratine_time char,"
      "quar_file NVARCHAR,permission NVARCHAR,quara_type int);"
      "insert into webshell_quarantine values('/old','" +
      kMd5 + "','2020-01-01 00:00:00','OLDNAME','',0)");
  ASSERT_EQ((std::vector<std::string>{"delete"}), RawColumn("PRAGMA journal_mode"));

  OpenAndInit();
  std::int64_t rowid = 0;
  int kind = -1;
  ASSERT_TRUE(m_db.GetRowidAndTypeByPathMd5("/old", kMd5, rowid, kind));
  EXPECT_EQ(1, rowid);
  EXPECT_EQ(0, kind);
  ASSERT_TRUE(m_db.InsertQuaraRecord("/new", kMd5, "2024-01-01 00:00:00", "NEWNAME", "", 1));
  ASSERT_TRUE(m_db.DeleteRecordByRowid(1));
  EXPECT_EQ((std::vector<std::string>{"wal"}), RawColumn("PRAGMA journal_mode"));
  m_db.Close();

  // Opened again, by the store and by any other reader, it holds what was
  // committed.
  EXPECT_EQ((std::vector<std::string>{"/new|NEWNAME|1"}),
            RawColumn("select srcpath||'|'||quar_file||'|'||quara_type from webshell_quarantine"));
  OpenAndInit();
  std::string name, permission;
  ASSERT_TRUE(m_db.GetQuaraFileByRowid(2, name, permission));
  EXPECT_EQ("NEWNAME", name);
}

}  // namespace
}  // namespace svtest
