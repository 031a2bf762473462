/*
 * Checks what opening and initialising do to the database file: a new one gets its tables and
 * indexes, an older one gains the columns it lacks, and one that is no database is refused. Older
 * layouts are written with Raw or MakeOlderDbWithDamagedPage before m_db opens the file. The
 * resulting schema is then read back from SQLite's own tables over a second connection. Where an
 * upgrade cannot be completed, the tests fix which parts may be missing and which code is
 * reported.
 */
#include <cstdio>
#include <list>

#include "database/db_fixture.h"
#include "support/db_pages.h"

namespace svtest {
namespace {

// In table order, as Columns() lists them: a column added in the wrong place fails the comparison
// too.
const std::vector<std::string> kSixColumns = {"srcpath",   "checksum",   "quaratine_time",
                                              "quar_file", "permission", "quara_type"};

using SchemaTest = DbTest;

TEST_F(SchemaTest, NewDatabaseGetsBothTablesAndStaysCurrentWhenInitialisedAgain) {
  OpenAndInit();
  EXPECT_EQ(kSixColumns, Columns());
  EXPECT_EQ((std::vector<std::string>{"showpath", "checksum", "srcpath"}),
            RawColumn("select name from pragma_table_info('webshell_md5file')"));
  // On a current database this must succeed and add nothing, since the store initialises its
  // tables at every set-up.
  EXPECT_TRUE(m_db.InitTables());
  EXPECT_TRUE(m_db.InitTables());
  EXPECT_EQ(kSixColumns, Columns());
}

// SQLite keeps the text of each create statement, so even a changed space or type name fails here.
// Ordering by name puts the two tables before the three indexes.
TEST_F(SchemaTest, StoredSchemaTextIsExactlyTheCreateStatements) {
  OpenAndInit();
  EXPECT_EQ((std::vector<std::string>{
                "CREATE TABLE webshell_md5file(showpath NVARCHAR, checksum CHAR(32),srcpath NVARCHAR)",
                "CREATE TABLE webshell_quarantine(srcpath NVARCHAR, checksum CHAR(32),quaratine_time "
                "char,quar_file NVARCHAR,permission NVARCHAR,quara_type int)",
                "CREATE INDEX webshell_quarantine_path_md5 on webshell_quarantine(srcpath, checksum)",
                "CREATE INDEX webshell_quarantine_quar_file on webshell_quarantine(quar_file, quara_type)",
                "CREATE INDEX webshell_quarantine_time on webshell_quarantine(quaratine_time)"}),
            RawColumn("select sql from sqlite_master order by name"));
}

TEST_F(SchemaTest, TableLackingBothColumnsIsUpgradedInOrderAndOldRowsReadAsEmpty) {
  Raw("create table webshell_quarantine(srcpath NVARCHAR, checksum CHAR(32),quaratine_time char,"
      "quar_file NVARCHAR);"
      "insert into webshell_quarantine values('/old','0123456789abcdef0123456789abcdef',"
      "'2020-01-01 00:00:00','OLDNAME')");
  OpenAndInit();
  EXPECT_EQ(kSixColumns, Columns());
  // The indexes come after the upgrade (one of them covers quara_type).
  EXPECT_EQ((std::vector<std::string>{"webshell_quarantine_path_md5", "webshell_quarantine_quar_file",
                                      "webshell_quarantine_time"}),
            RawColumn("select name from sqlite_master where type='index' order by name"));
  // An added column is NULL in the rows already there. The ifnull is needed because joining text
  // with NULL gives NULL for the whole.
  EXPECT_EQ((std::vector<std::string>{"<null>|<null>"}),
            RawColumn("select ifnull(permission,'<null>')||'|'||ifnull(quara_type,'<null>') from "
                      "webshell_quarantine"));

  // NULL columns of old rows read as empty text and kind 0.
  std::string name = "x", permission = "x";
  // Both strings start as "x", so the empty permission below was really written by the call.
  ASSERT_TRUE(m_db.GetQuaraFileByRowid(1, name, permission));
  EXPECT_EQ("OLDNAME", name);
  EXPECT_EQ("", permission);

  // The old row has rowid 1, so this record becomes rowid 2, the one the query below picks.
  ASSERT_TRUE(m_db.InsertQuaraRecord("/new", "ffffffffffffffffffffffffffffffff", "2021-01-01 00:00:00", "NEWNAME",
                                     "posix:mode=0644;uid=0;gid=0", 1));
  EXPECT_EQ((std::vector<std::string>{"/new|ffffffffffffffffffffffffffffffff|2021-01-01 00:00:00|NEWNAME|"
                                      "posix:mode=0644;uid=0;gid=0|1"}),
            RawColumn("select srcpath||'|'||checksum||'|'||quaratine_time||'|'||quar_file||'|'||"
                      "permission||'|'||quara_type from webshell_quarantine where rowid=2"));
}

TEST_F(SchemaTest, TableLackingOnlyQuaraTypeGainsOnlyThatColumn) {
  Raw("create table webshell_quarantine(srcpath NVARCHAR, checksum CHAR(32),quaratine_time char,"
      "quar_file NVARCHAR,permission NVARCHAR);");
  OpenAndInit();
  EXPECT_EQ(kSixColumns, Columns());
}

// The upgrade does not take `Permission` for `permission` and tries to add it. SQLite compares
// column names without regard to case and refuses the duplicate.
TEST_F(SchemaTest, CapitalisedPermissionColumnMakesTheUpgradeFailWithTheEngineCode) {
  Raw("create table webshell_quarantine(srcpath NVARCHAR, checksum CHAR(32),quaratine_time char,"
      "quar_file NVARCHAR,Permission NVARCHAR);");
  ASSERT_TRUE(m_db.Open(m_path));
  EXPECT_FALSE(m_db.InitTables());
  EXPECT_EQ(SQLITE_ERROR, m_db.GetError());
  // The second column was not attempted.
  EXPECT_EQ((std::vector<std::string>{"srcpath", "checksum", "quaratine_time", "quar_file", "Permission"}), Columns());
}

TEST_F(SchemaTest, OlderTableWithADamagedPageIsTakenOverWithoutTheIndexesItCannotBuild) {
  const struct {
    const char* what;
    bool allColumns;
  } cases[] = {{"lacking two columns", false}, {"all columns, no indexes", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Both cases use the same path, so the file of the one before is closed and removed first.
    m_db.Close();
    std::remove(m_path.c_str());
    ASSERT_NE(0u, MakeOlderDbWithDamagedPage(m_path, c.allColumns));
    // Makes sure the file really is damaged; otherwise the checks below would prove nothing.
    ASSERT_NE("ok", IntegrityCheck(m_path));

    ASSERT_TRUE(m_db.Open(m_path)) << m_db.GetError();
    std::vector<CSorvaneDatabase::SkippedIndex> skipped;
    // Still true: building an index reads the whole table and meets the damaged page, but an index
    // that fails for this is reported in `skipped` and does not fail the set-up.
    ASSERT_TRUE(m_db.InitTables(skipped)) << m_db.GetError();
    std::vector<std::string> names;
    for (const auto& index : skipped) {
      names.push_back(index.name);
      EXPECT_EQ(SQLITE_CORRUPT, index.code) << index.name;
    }
    EXPECT_EQ((std::vector<std::string>{"webshell_quarantine_path_md5", "webshell_quarantine_quar_file",
                                        "webshell_quarantine_time"}),
              names);
    EXPECT_TRUE(RawColumn("select name from sqlite_master where type='index'").empty());
    // Adding a column changes only the stored schema and reads no rows, so the damage does not
    // stand in its way.
    EXPECT_EQ(kSixColumns, Columns());

    // What a quarantine and its restore run still works on the file.
    const std::string md5 = "ffffffffffffffffffffffffffffffff";
    ASSERT_TRUE(m_db.InsertQuaraRecord("/new.php", md5, "2026-01-01 00:00:00", "NEWNAME", "", 1)) << m_db.GetError();
    std::int64_t rowid = 0;
    int kind = -1;
    ASSERT_TRUE(m_db.GetRowidAndTypeByPathMd5("/new.php", md5, rowid, kind)) << m_db.GetError();
    // The next rowid is one above the largest: the older file ends at row 200.
    EXPECT_EQ(201, rowid);
    EXPECT_EQ(1, kind);
    std::string name, permission;
    ASSERT_TRUE(m_db.GetQuaraFileByRowid(rowid, name, permission));
    EXPECT_EQ("NEWNAME", name);
    // An old record outside the damaged page can still be read.
    ASSERT_TRUE(m_db.GetQuaraFileByRowid(1, name, permission));
    EXPECT_EQ("OLD1", name);
    EXPECT_TRUE(m_db.DeleteRecordByRowid(rowid));
    EXPECT_FALSE(m_db.GetQuaraFileByRowid(rowid, name, permission));
  }
}

TEST_F(SchemaTest, ClosedDatabaseKeepsItsLastError) {
  const std::string dirAsDb = m_dir;  // a directory cannot be opened as a database
  EXPECT_FALSE(m_db.Open(dirAsDb));
  const int openError = m_db.GetError();
  EXPECT_EQ(SQLITE_CANTOPEN, openError);
  EXPECT_FALSE(m_db.IsOpen());
  // Both calls are refused without touching the last error, so the reason why the opening failed
  // is still there to be logged.
  EXPECT_FALSE(m_db.InitTables());
  EXPECT_FALSE(m_db.UpgradeQuaraTable());
  EXPECT_EQ(openError, m_db.GetError());
}

TEST_F(SchemaTest, ForeignFilesAreRefusedAtOpenAndLeftAsTheyWere) {
  std::string noise;
  // A fixed pattern, the same on every run. It starts with the bytes 13, 252 and 235, not with the
  // header text of a SQLite file.
  for (int i = 0; i < 4096; ++i) noise.push_back(static_cast<char>((i * 7919 + 13) & 0xff));
  WriteFileBytes(m_path, noise);
  // Open itself has to read the file to refuse it here; SQLite's own open call puts off reading
  // the header until the first access.
  EXPECT_FALSE(m_db.Open(m_path));
  EXPECT_EQ(SQLITE_NOTADB, m_db.GetError());
  // Byte for byte the same: a file that is not ours must not be overwritten with a new database.
  EXPECT_EQ(noise, ReadFileBytes(m_path));
}

}  // namespace
}  // namespace svtest
