/*
 * Checks how quarantine records are inserted, looked up and deleted, and what each operation
 * leaves as the database's last error. Every test starts on a fresh, initialised database. Changes
 * go through m_db, while the stored rows are mostly read back with RawColumn, whose separate
 * read-only connection sees only what was committed. Failures are brought about either by a
 * FaultSeam that makes a chosen file access fail, or by a closed database whose last error was set
 * beforehand.
 */
#include <cstdint>
#include <list>
#include <vector>

#include "database/db_fixture.h"
#include "support/fault_seam.h"

namespace svtest {
namespace {

const std::string kMd5A = "0123456789abcdef0123456789abcdef";
const std::string kMd5B = "fedcba9876543210fedcba9876543210";

class RecordsTest : public DbTest {
 protected:
  void SetUp() override {
    // The base comes first: it sets m_path, which OpenAndInit opens.
    DbTest::SetUp();
    OpenAndInit();
  }
  // The permission is derived from the name, so "FIRST" is stored with "perm-FIRST". A failed
  // ASSERT leaves only this helper; the test that called it runs on.
  void Insert(const std::string& path, const std::string& md5, const std::string& time, const std::string& name,
              int kind = 0) {
    ASSERT_TRUE(m_db.InsertQuaraRecord(path, md5, time, name, "perm-" + name, kind)) << m_db.GetError();
  }
  // RawColumn also gives an empty list when the file cannot be opened or the query cannot be
  // prepared, so 0 does not prove an empty table.
  std::int64_t Rows() { return static_cast<std::int64_t>(RawColumn("select rowid from webshell_quarantine").size()); }
};

TEST_F(RecordsTest, NewestRecordOfAPathWinsAndIsDeletedFirst) {
  Insert("/w/a.php", kMd5A, "2026-01-01 00:00:00", "FIRST", 0);
  Insert("/w/a.php", kMd5A, "2026-01-01 00:00:01", "SECOND", 1);
  Insert("/w/a.php", kMd5B, "2026-01-01 00:00:02", "OTHER", 0);

  std::int64_t rowid = 0;
  int kind = -1;
  ASSERT_TRUE(m_db.GetRowidAndTypeByPathMd5("/w/a.php", kMd5A, rowid, kind));
  // The three inserts got rowids 1, 2 and 3. Path and checksum match 1 and 2, and the newer one is
  // answered, with its kind 1.
  EXPECT_EQ(2, rowid);
  EXPECT_EQ(1, kind);

  std::string md5;
  // By path alone the newest record is the third, so its checksum is the one given.
  ASSERT_TRUE(m_db.GetMd5ByPath("/w/a.php", md5));
  EXPECT_EQ(kMd5B, md5);

  // Each call removes one record, the newest match: SECOND goes first, then FIRST. OTHER has the
  // same path but another checksum and stays.
  ASSERT_TRUE(m_db.DeleteLastRecordByPathMd5("/w/a.php", kMd5A));
  EXPECT_EQ((std::vector<std::string>{"FIRST", "OTHER"}), RawColumn("select quar_file from webshell_quarantine"));
  ASSERT_TRUE(m_db.DeleteLastRecordByPathMd5("/w/a.php", kMd5A));
  EXPECT_EQ((std::vector<std::string>{"OTHER"}), RawColumn("select quar_file from webshell_quarantine"));
  // Nothing left to match is no failure.
  EXPECT_TRUE(m_db.DeleteLastRecordByPathMd5("/w/a.php", kMd5A));
  EXPECT_FALSE(m_db.GetRowidAndTypeByPathMd5("/w/a.php", kMd5A, rowid, kind));
}

TEST_F(RecordsTest, LookUpsCompareTextExactly) {
  Insert("/w/A.php", kMd5A, "2026-01-01 00:00:00", "NAME");
  std::string md5;
  EXPECT_FALSE(m_db.GetMd5ByPath("/w/a.php", md5));
  std::int64_t rowid = 0;
  int kind = 0;
  // The same digits as kMd5A in capitals: a checksum in another case is another checksum.
  EXPECT_FALSE(m_db.GetRowidAndTypeByPathMd5("/w/A.php", "0123456789ABCDEF0123456789ABCDEF", rowid, kind));
  EXPECT_TRUE(m_db.IsQuaraFileInDb("NAME", 0));
  EXPECT_FALSE(m_db.IsQuaraFileInDb("name", 0));
}

TEST_F(RecordsTest, StoredNamesAreToldApartByKind) {
  Insert("/w/a.php", kMd5A, "2026-01-01 00:00:00", kMd5A, 0);
  EXPECT_TRUE(m_db.IsQuaraFileInDb(kMd5A, 0));
  EXPECT_FALSE(m_db.IsQuaraFileInDb(kMd5A, 1));

  Insert("/w/b.php", kMd5A, "2026-01-01 00:00:00", kMd5A, 1);
  Insert("/w/c.php", kMd5A, "2026-01-01 00:00:00", kMd5A, 1);
  // One call removes both records of kind 1, /w/b.php and /w/c.php, unlike the deletion by path
  // and checksum. The record of kind 0 under the same name stays.
  ASSERT_TRUE(m_db.DeleteRecordByQuaraFile(kMd5A, 1));
  EXPECT_FALSE(m_db.IsQuaraFileInDb(kMd5A, 1));
  EXPECT_TRUE(m_db.IsQuaraFileInDb(kMd5A, 0));
}

TEST_F(RecordsTest, RowidLookUpAndDeletionUseTheFull64BitValue) {
  // 2^40 + 7, whose low 32 bits are 7. Code that cut the rowid to 32 bits would look for row 7,
  // which does not exist, and miss this record.
  const std::int64_t big = (std::int64_t{1} << 40) + 7;
  Raw("insert into webshell_quarantine(rowid,srcpath,checksum,quaratine_time,quar_file,permission,quara_type) "
      "values(" +
      std::to_string(big) + ",'/w/x','" + kMd5A + "','2026-01-01 00:00:00','BIG','D:P',0)");
  // SQLite numbers a new row one above the largest rowid, so this one is big + 1 and big - 1 stays
  // free for the deletion below.
  Insert("/w/y", kMd5A, "2026-01-01 00:00:00", "SMALL");

  std::string name, permission;
  ASSERT_TRUE(m_db.GetQuaraFileByRowid(big, name, permission));
  EXPECT_EQ("BIG", name);
  EXPECT_EQ("D:P", permission);
  EXPECT_FALSE(m_db.GetQuaraFileByRowid(big & 0xffffffff, name, permission));

  EXPECT_TRUE(m_db.DeleteRecordByRowid(big - 1));  // no such row: true, nothing changed
  EXPECT_EQ(2, Rows());
  EXPECT_TRUE(m_db.DeleteRecordByRowid(big));
  EXPECT_EQ((std::vector<std::string>{"SMALL"}), RawColumn("select quar_file from webshell_quarantine"));
}

TEST_F(RecordsTest, RowidsBeforeTimeAlwaysStartsFromAnEmptyVector) {
  Insert("/w/1", kMd5A, "2026-01-01 10:00:00", "N1");
  Insert("/w/2", kMd5A, "2026-01-02 10:00:00", "N2");
  Insert("/w/3", kMd5A, "2026-01-03 10:00:00", "N3");

  // The leftover values show that the call replaces the content rather than adding to it.
  std::vector<std::int64_t> rowids = {99, 98};
  // The limit is exactly the time of the second record, which is therefore left out; only rowid 1
  // is older.
  ASSERT_TRUE(m_db.GetRowidsBeforeTime("2026-01-02 10:00:00", rowids));
  EXPECT_EQ((std::vector<std::int64_t>{1}), rowids);  // strictly before

  rowids = {99};
  ASSERT_TRUE(m_db.GetRowidsBeforeTime("2025-12-31 23:59:59", rowids));
  EXPECT_TRUE(rowids.empty());

  rowids = {99};
  m_db.Close();
  // Even a call that is refused empties the vector, so a caller who overlooks the false does not
  // act on old rowids.
  EXPECT_FALSE(m_db.GetRowidsBeforeTime("2027-01-01 00:00:00", rowids));
  EXPECT_TRUE(rowids.empty());
}

// Finding nothing leaves the last error alone in some operations and resets it in others. A caller
// can tell "not found" from "failed" by GetError only where it is reset.
TEST_F(RecordsTest, WhatFindingNothingDoesToTheLastError) {
  // Leave a known last error behind: an insert whose first file access
  // fails.
  auto plantError = [&] {
    svtest::FaultSeam fault(1, SQLITE_IOERR, svtest::FaultSeam::OpDatabase);
    EXPECT_FALSE(m_db.InsertQuaraRecord("/p", kMd5A, "t", "n", "", 0));
    EXPECT_TRUE(fault.Fired());
    fault.Disarm();
    ASSERT_EQ(SQLITE_IOERR, m_db.GetError());
  };
  std::string text;
  std::int64_t rowid = 0;
  int kind = 0;
  std::vector<std::int64_t> rowids;
  std::list<QUARA_FILE_INFO> records;

  // None of the five calls below finds a row, and the planted code must outlast them all. The
  // single look-ups answer false, while the listing and the deletion answer true.
  plantError();
  EXPECT_FALSE(m_db.GetQuaraFileByRowid(5, text, text));
  EXPECT_FALSE(m_db.GetMd5ByPath("/none", text));
  EXPECT_FALSE(m_db.IsQuaraFileInDb("none", 0));
  EXPECT_TRUE(m_db.GetRowidsBeforeTime("9999", rowids));
  EXPECT_TRUE(m_db.DeleteRecordByRowid(5));
  EXPECT_EQ(SQLITE_IOERR, m_db.GetError());

  EXPECT_FALSE(m_db.GetRowidAndTypeByPathMd5("/none", kMd5A, rowid, kind));
  EXPECT_EQ(0, m_db.GetError());  // the query's own code, no failure

  // Planted again, because the look-up above has set the last error to 0.
  plantError();
  EXPECT_TRUE(m_db.GetQuaraRecordsAfterTime(10, records));
  EXPECT_EQ(0, m_db.GetError());
}

TEST_F(RecordsTest, WhetherACopyIsInUseIsYesNoOrCouldNotTell) {
  using Answer = CSorvaneDatabase::Answer;
  Insert("/w/a.php", kMd5A, "2026-01-01 00:00:00", "USED", 1);
  EXPECT_EQ(Answer::kYes, m_db.QuaraFileInUse("USED", 1));
  // The kind is part of the match: the same name under kind 0 is not in use.
  EXPECT_EQ(Answer::kNo, m_db.QuaraFileInUse("USED", 0));
  EXPECT_EQ(Answer::kNo, m_db.QuaraFileInUse("UNUSED", 1));

  // Whichever read of the look-up fails, and with whatever code, the
  // answer is could-not-tell with that code, for a used and an unused name
  // alike; the old look-up reads it as no. Each try starts on a fresh
  // connection, whose empty page cache makes the look-up read its pages.
  // (In write-ahead-log mode a reader takes no lock that a writer holds, so
  // a look-up never waits: busy is the writers' failure.)
  for (const int code : {SQLITE_IOERR, SQLITE_CORRUPT, SQLITE_NOMEM}) {
    for (const char* name : {"USED", "UNUSED"}) {
      // `k` is the number of the file access that fails. It grows until neither look-up gets as
      // far as the k-th access: if the longer one makes three, k = 1 to 3 are judged and k = 4
      // ends the loop.
      int k = 1;
      for (;; ++k) {
        bool fired = false;
        for (const bool old : {false, true}) {
          SCOPED_TRACE(std::string(name) + (old ? " old" : " new") + " code " + std::to_string(code) +
                       " k=" + std::to_string(k));
          m_db.Close();
          ASSERT_TRUE(m_db.Open(m_path)) << m_db.GetError();
          // Set up only after Open, so that the fault hits the look-up and not the opening.
          svtest::FaultSeam fault(k, code, svtest::FaultSeam::OpDatabase);
          const Answer answer =
              old ? (m_db.IsQuaraFileInDb(name, 1) ? Answer::kYes : Answer::kNo) : m_db.QuaraFileInUse(name, 1);
          const bool firedNow = fault.Fired();
          fault.Disarm();
          // This look-up finished before its k-th access, so there is no failure to judge; the
          // other may still reach it.
          if (!firedNow) continue;
          fired = true;
          EXPECT_EQ(old ? Answer::kNo : Answer::kUnknown, answer);
          EXPECT_EQ(code, m_db.GetError());
        }
        if (!fired) break;
      }
      // Were no access ever hit, the loop would end at k = 1 with nothing checked, and the test
      // would pass for no reason.
      EXPECT_GT(k, 1) << "the look-up reads the file";
    }
  }

  // A closed database cannot tell either, and its last error stays.
  m_db.Close();
  // Opening a directory fails, which leaves the database closed with a known last error.
  ASSERT_FALSE(m_db.Open(m_dir));
  EXPECT_EQ(Answer::kUnknown, m_db.QuaraFileInUse("USED", 1));
  EXPECT_EQ(SQLITE_CANTOPEN, m_db.GetError());
}

TEST_F(RecordsTest, EveryOperationRefusesAClosedDatabaseAndKeepsTheLastError) {
  m_db.Close();
  ASSERT_FALSE(m_db.Open(m_dir));  // a directory: leaves SQLITE_CANTOPEN behind
  std::string text;
  std::int64_t rowid = 0;
  int kind = 0;
  std::vector<std::int64_t> rowids;
  std::list<QUARA_FILE_INFO> records;
  EXPECT_FALSE(m_db.InsertQuaraRecord("/p", kMd5A, "t", "n", "", 0));
  EXPECT_FALSE(m_db.GetQuaraFileByRowid(1, text, text));
  EXPECT_FALSE(m_db.GetQuaraRecordsAfterTime(10, records));
  EXPECT_FALSE(m_db.GetRowidAndTypeByPathMd5("/p", kMd5A, rowid, kind));
  EXPECT_FALSE(m_db.GetMd5ByPath("/p", text));
  EXPECT_FALSE(m_db.GetRowidsBeforeTime("t", rowids));
  EXPECT_FALSE(m_db.IsQuaraFileInDb("n", 0));
  EXPECT_FALSE(m_db.DeleteLastRecordByPathMd5("/p", kMd5A));
  // Here false means refused; on an open database, deleting a row that does not exist is true.
  EXPECT_FALSE(m_db.DeleteRecordByRowid(1));
  EXPECT_FALSE(m_db.DeleteRecordByQuaraFile("n", 0));
  EXPECT_EQ(SQLITE_CANTOPEN, m_db.GetError());
}

TEST_F(RecordsTest, TextsAreBoundUnchanged) {
  // Holds quotes, a statement end, a comment mark and two bytes that are not valid UTF-8. Pasted
  // into the SQL text, the first quote would end the literal; the look-up below finds the record
  // only if both calls pass the path on unchanged.
  const std::string odd = "/w/it's \"q\" ; drop table webshell_quarantine; --\xe9\xff";
  Insert(odd, kMd5A, "2026-01-01 00:00:00", "ODD");
  std::string md5;
  ASSERT_TRUE(m_db.GetMd5ByPath(odd, md5));
  EXPECT_EQ(kMd5A, md5);
  EXPECT_EQ(1, Rows());
}

}  // namespace
}  // namespace svtest
