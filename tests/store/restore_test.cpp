/*
 * Runs quarantined files back through the store's restore calls and checks the traces such a call
 * leaves: the return code, the reply text, the file at its path, the record, the stored copy and
 * the white list. The tests first quarantine a file through the fixture or put a plain one at the
 * path, then damage one thing (the database, the stored copy, a record's columns, or a chosen
 * write, permission or mkdir call) and restore. Failure tests with a stored copy end on
 * NothingLost, which wants the bytes at the path or decodable from the store. The reply text is
 * preset in places, so that left alone, cleared and overwritten can be told apart.
 */
#include <filesystem>

#include "files/error_text.h"
#include "platform/common/file_permission.h"
#include "platform/common/white_list.h"
#include "platform/oru/file_com.h"
#include "store/store_fixture.h"
#include "support/sys_codes.h"

namespace fs = std::filesystem;

namespace svtest {
namespace {

class RestoreTest : public StoreTest {
 protected:
  // The same singleton that the store's code reaches, so the tests see entries a restore adds and
  // can plant their own beforehand.
  CWhiteList* List() { return CSingleton<CWhiteList>::GetInstance(); }
  // Quarantines a new file; returns its path.
  std::string Quarantined(const std::string& rel, const std::string& bytes, int kind = 0) {
    const std::string path = MakeFile(rel, bytes);
    std::string err;
    emResotrOptRetCode code = emRetFailed;
    // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that returns a
    // value. A failed quarantine is therefore reported here while the test runs on.
    EXPECT_TRUE(Probe().DoQuaraFilePri(kind, path, Md5Hex(bytes), err, code)) << err;
    return path;
  }
  // Edits the database over a connection of its own, to make records that a normal quarantine
  // would not leave. The ASSERT ends this helper, not the calling test.
  void Sql(const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open(Probe().DbPath().c_str(), &db));
    EXPECT_EQ(SQLITE_OK, sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr)) << sql;
    sqlite3_close(db);
  }
};

TEST_F(RestoreTest, PutsTheFileBackListsItAndClearsTheStore) {
  const std::string bytes = Pattern(25000, 20);
  const std::string path = Quarantined("r/ok.php", bytes);
  std::string err = "untouched";
  EXPECT_EQ(emRetSuccess, m_store->DoRestoreFile("1", path, Md5Hex(bytes), err));
  EXPECT_EQ("rollback ok", err);
  EXPECT_EQ(bytes, ReadFileBytes(path));
  EXPECT_TRUE(Records().empty());
  EXPECT_TRUE(StoredNames(0).empty());
  EXPECT_TRUE(List()->IsPathInWhiteList(path, Md5Hex(bytes)));
  // Nothing in the directory but the file: the staging copy is gone.
  EXPECT_EQ(1, std::distance(fs::directory_iterator(fs::path(path).parent_path()), fs::directory_iterator()));

  // The first restore deleted the record, so the same request now finds nothing, and the reply
  // text stays as the caller had it.
  err = "untouched";
  EXPECT_EQ(emRetRecordNotFound, m_store->DoRestoreFile("", path, Md5Hex(bytes), err));
  EXPECT_EQ("untouched", err);
}

TEST_F(RestoreTest, TheNewestOfTwoRecordsIsRestoredAndTheOlderStays) {
  const std::string bytes = Pattern(300, 21);
  const std::string path = Quarantined("r/twice.php", bytes);
  // Quarantining took the first file away, so the helper writes it again. This gives two records
  // with equal path and checksum, each with its own stored copy.
  Quarantined("r/twice.php", bytes);
  ASSERT_EQ(2u, Records().size());
  // Records come ordered by rowid, so index 0 is the older one. Its rowid and stored name identify
  // the survivor below.
  const RawRecord older = Records()[0];
  std::string err;
  EXPECT_EQ(emRetSuccess, m_store->DoRestoreFile("", path, Md5Hex(bytes), err));
  ASSERT_EQ(1u, Records().size());
  EXPECT_EQ(older.rowid, Records()[0].rowid);
  EXPECT_EQ(std::vector<std::string>{older.quarFile}, StoredNames(0));
}

TEST_F(RestoreTest, NoRecordForThePathAndChecksumChangesNothing) {
  const std::string bytes = Pattern(300, 22);
  const std::string path = Quarantined("r/other.php", bytes);
  std::string err = "untouched";
  // Two near misses: the right path with another checksum, then the right checksum with one letter
  // added to the path. A record has to match in both.
  EXPECT_EQ(emRetRecordNotFound, m_store->DoRestoreFile("", path, Md5Hex("different"), err));
  EXPECT_EQ(emRetRecordNotFound, m_store->DoRestoreFile("", path + "x", Md5Hex(bytes), err));
  EXPECT_EQ("untouched", err);
  EXPECT_EQ(1u, Records().size());
  EXPECT_FALSE(PathExists(path));
}

TEST_F(RestoreTest, ARecordThatCannotBeReadIsJudgedByTheFileAtThePath) {
  const std::string bytes = Pattern(64, 23);
  const std::string path = MakeFile("r/present.php", bytes);
  std::string err;
  // No record has rowid 999, so the file at the path decides. A matching checksum counts as
  // already restored, a different one is a mismatch, and no file at all gives record not found.
  EXPECT_EQ(emRetSuccess, Probe().RestoreFile(0, path, Md5Hex(bytes), 999, err));
  EXPECT_EQ("rollback ok", err);
  EXPECT_EQ(emRetTargetMd5NotMatch, Probe().RestoreFile(0, path, Md5Hex("x"), 999, err));
  EXPECT_EQ("target file exist,md5 not match", err);
  // The log line carries the checksum the file really has, not the one that was asked for.
  EXPECT_TRUE(
      m_log.Has(oru::OruLogInfo, "SorvanePrivate", 280, "path:" + path + " exist but md5 not equ : " + Md5Hex(bytes)));
  err = "x";
  // Here the preset text is cleared, whereas DoRestoreFile leaves it alone when its own lookup
  // finds no record.
  EXPECT_EQ(emRetRecordNotFound, Probe().RestoreFile(0, path + ".none", Md5Hex(bytes), 999, err));
  EXPECT_EQ("", err);
}

TEST_F(RestoreTest, ADatabaseThatCannotBeOpenedFailsTheRestore) {
  const std::string bytes = Pattern(64, 24);
  const std::string path = Quarantined("r/db.php", bytes);
  // Read now, because Records() needs a database it can open, and the next steps take that away.
  const std::int64_t rowid = Records()[0].rowid;
  // With the connection closed, the restore has to open the database again and so runs into the
  // folder put in its place.
  Probe().Db().Close();
  fs::rename(Probe().DbPath(), Probe().DbPath() + ".away");
  // A folder under the database's name makes SQLite fail with 14, SQLITE_CANTOPEN. If the name
  // were just free, an open that may create files would start an empty database.
  fs::create_directory(Probe().DbPath());
  std::string err;
  EXPECT_EQ(emRetFailed, Probe().RestoreFile(0, path, Md5Hex(bytes), rowid, err));
  EXPECT_EQ("restore_file get db Error:14", err);
  // Without a database there is no telling whether a record is there.
  EXPECT_EQ(emRetFailed, m_store->DoRestoreFile("", path, Md5Hex(bytes), err));
  EXPECT_EQ("restore_file get db Error:14 (unable to open database file)", err);
  // The real database has to be back before NothingLost, which looks the record up in it.
  fs::remove(Probe().DbPath());
  fs::rename(Probe().DbPath() + ".away", Probe().DbPath());
  EXPECT_TRUE(NothingLost(path, bytes));
}

TEST_F(RestoreTest, StoredCopyThatIsMissing) {
  const std::string bytes = Pattern(64, 25);
  const std::string path = Quarantined("r/missing.php", bytes);
  // Removes the copy behind the store's back, so the record points to nothing. The restore must
  // then keep the record and must not leave the path on the white list.
  fs::remove(StoredPath(0, Records()[0].quarFile));
  std::string err = "x";
  EXPECT_EQ(emRetQuaraedFileMissing, m_store->DoRestoreFile("", path, Md5Hex(bytes), err));
  EXPECT_EQ("", err);
  EXPECT_TRUE(m_log.HasText("quaraedfile not exist"));
  EXPECT_FALSE(List()->IsPathInWhiteList(path, ""));
  EXPECT_EQ(1u, Records().size());
}

TEST_F(RestoreTest, RecordsWithoutAStoredName) {
  const std::string bytes = Pattern(64, 26);
  const std::string path = Quarantined("r/noname.php", bytes);
  // With neither a stored name nor a permission description, the record gives the restore nothing
  // to work with, and it fails.
  Sql("update webshell_quarantine set quar_file='', permission=''");
  std::string err = "x";
  EXPECT_EQ(emRetFailed, m_store->DoRestoreFile("", path, Md5Hex(bytes), err));
  EXPECT_EQ("quara file name is null", err);

  // With a description, applying it is the whole restore.
  WriteFileBytes(path, "placeholder");
  Sql("update webshell_quarantine set permission='" + CFilePermission().GetFilePermissionDescp(path) + "'");
  err = "x";
  EXPECT_EQ(emRetSuccess, m_store->DoRestoreFile("", path, Md5Hex(bytes), err));
  // This success leaves the text alone, unlike a restore from a stored copy, which answers
  // "rollback ok".
  EXPECT_EQ("x", err);
}

TEST_F(RestoreTest, FailedDecodingTakesTheWhiteListBack) {
  const std::string bytes = Pattern(30000, 27);
  const std::string unlisted = Quarantined("r/unlisted.php", bytes);
  // One more byte gives this file a checksum of its own.
  const std::string listed = Quarantined("r/listed.php", bytes + "x");
  // An entry with another checksum from before the restore. If the failed restore merely dropped
  // its entry, or left the new checksum in it, the last check would notice.
  ASSERT_TRUE(List()->AddPath(listed, Md5Hex("older"), nullptr));
  for (const std::string& path : {unlisted, listed}) {
    SCOPED_TRACE(path);
    const std::string md5 = path == unlisted ? Md5Hex(bytes) : Md5Hex(bytes + "x");
    std::string err;
    svtest::FaultSeam fault(1, kErrDiskFull, svtest::FaultSeam::OpWrite);  // the decoded file's first write
    EXPECT_EQ(emRetFailed, m_store->DoRestoreFile("", path, md5, err));
    fault.Disarm();
    // Finding the text at position 0 means the reply starts with it. The system's error text after
    // it differs by platform and is not compared.
    EXPECT_EQ(0u, err.find("dest file write err:")) << err;
    EXPECT_FALSE(PathExists(path));  // no part of the file at the path
    EXPECT_TRUE(NothingLost(path, path == unlisted ? bytes : bytes + "x"));
  }
  // The path without an entry must have none again, and the other must have its old checksum back,
  // not the one of the failed restore.
  EXPECT_FALSE(List()->IsPathInWhiteList(unlisted, ""));
  std::string md5;
  ASSERT_TRUE(List()->GetWhitePathMd5(listed, md5));
  EXPECT_EQ(Md5Hex("older"), md5);
}

TEST_F(RestoreTest, AFileAtThePathIsLeftWholeWhenTheRestoreFails) {
  const std::string bytes = Pattern(30000, 28);
  const std::string path = Quarantined("r/occupied.php", bytes);
  WriteFileBytes(path, "the file that is there now");
  std::string err;
  svtest::FaultSeam fault(1, kErrDiskFull, svtest::FaultSeam::OpWrite);  // the decoded file's first write
  EXPECT_EQ(emRetFailed, m_store->DoRestoreFile("", path, Md5Hex(bytes), err));
  fault.Disarm();
  EXPECT_EQ("the file that is there now", ReadFileBytes(path));
  // The failed attempt used up neither the record nor the copy, so a second one succeeds and this
  // time replaces the file at the path.
  EXPECT_EQ(emRetSuccess, m_store->DoRestoreFile("", path, Md5Hex(bytes), err)) << err;
  EXPECT_EQ(bytes, ReadFileBytes(path));
}

TEST_F(RestoreTest, ADescriptionThatCannotBeAppliedFailsAndLeavesThePathAlone) {
  const std::string bytes = Pattern(64, 29);
  // Uses MakeFile and not Quarantined, because the permissions must be set before the quarantine
  // records them.
  const std::string path = MakeFile("r/perm.php", bytes);
  // Owner only: a description that a newly written file does not have yet.
  ASSERT_TRUE(oru::CFileCom(path).SetPermissions(0x6600));
  std::string quarantineErr;
  ASSERT_TRUE(m_store->DoQuaraFile("", path, Md5Hex(bytes), quarantineErr)) << quarantineErr;
  std::string err;
  // The first permission change is the description (the white list's
  // database is written by SQLite, past the seam).
  svtest::FaultSeam fault(1, kErrAccessDenied, svtest::FaultSeam::OpPermission);
  EXPECT_EQ(emRetFailed, m_store->DoRestoreFile("", path, Md5Hex(bytes), err));
  fault.Disarm();
  EXPECT_EQ("recover permission err", err);
  EXPECT_TRUE(m_log.Has(oru::OruLogInfo, "SorvanePrivate", 441, "recover permission err"));
  // The description goes onto the new file before it takes the path: a
  // file without its permissions never appears there.
  EXPECT_FALSE(PathExists(path));
  EXPECT_TRUE(NothingLost(path, bytes));
  EXPECT_EQ(1u, Records().size());
  EXPECT_FALSE(List()->IsPathInWhiteList(path, ""));
}

TEST_F(RestoreTest, ADirectoryThatCannotBeMadeFailsTheRestoreAndSaysWhere) {
  // Refused, or a full target: the reply names the folder and the reason.
  for (const int code : {kErrAccessDenied, kErrDiskFull}) {
    SCOPED_TRACE(code);
    // The code goes into both the seed and the folder name, so the second round shares no content,
    // record or folder with the first.
    const std::string bytes = Pattern(64, 30u + static_cast<unsigned>(code));
    const std::string lost = "r" + std::to_string(code) + "/lost";
    const std::string path = Quarantined(lost + "/dir/f.php", bytes);
    // Removes two levels, "lost" and "dir" below it. The restore has to make both, and the reply
    // must name the upper one, where making them stopped.
    fs::remove_all(m_agent.Path("www/" + lost));
    std::string err = "untouched";
    svtest::FaultSeam fault(1, code, svtest::FaultSeam::OpMkdir, 100);
    EXPECT_EQ(emRetFailed, m_store->DoRestoreFile("", path, Md5Hex(bytes), err));
    fault.Disarm();
    EXPECT_EQ("restore dir create err: " + Absolute(m_agent.Path("www/" + lost)) + ": " + sv_files::ErrorText(code),
              err);
    EXPECT_TRUE(m_log.Has(oru::OruLogInfo, "SorvanePrivate", 332, "create restroefiledir fail"));
    EXPECT_TRUE(NothingLost(path, bytes));
    // No half-made folder tree stays behind after the failure.
    EXPECT_FALSE(PathExists(m_agent.Path("www/" + lost)));
  }
}

TEST_F(RestoreTest, AReadOnlyFileAtThePathIsReplacedAndGetsItsWordBack) {
  const std::string bytes = Pattern(500, 31);
  const std::string path = Quarantined("r/ro.php", bytes);
  // Without a description in the record, the permissions can come only from the file now at the
  // path.
  Sql("update webshell_quarantine set permission=''");
  WriteFileBytes(path, "read-only stand-in");
  const std::uint32_t readOnly = 0x4444;
  ASSERT_TRUE(oru::CFileCom(path).SetPermissions(readOnly));
  // Read back instead of assuming 0x4444, since a platform may report other bits than were set.
  // What matters is that no write bit is left: 0x4444 & 0x2222 is 0, while 0x6644 would give
  // 0x2200.
  const std::uint32_t word = oru::CFileCom(path).GetPermissions();
  ASSERT_EQ(0u, word & 0x2222u);
  std::string err;
  EXPECT_EQ(emRetSuccess, m_store->DoRestoreFile("", path, Md5Hex(bytes), err)) << err;
  EXPECT_EQ(bytes, ReadFileBytes(path));
  EXPECT_EQ(word, oru::CFileCom(path).GetPermissions());
  // Windows does not delete a read-only file, so the write bits are given back at the end.
  oru::CFileCom(path).SetPermissions(0x6644);
}

TEST_F(RestoreTest, ANewFileWithoutADescriptionTakesItsParents) {
  const std::string bytes = Pattern(500, 32);
  const std::string path = Quarantined("r/parent/new.php", bytes);
  // Neither the record nor a file at the path offers permissions now, which leaves the parent
  // folder as the source.
  Sql("update webshell_quarantine set permission=''");
  const std::string parentDescp = CFilePermission().GetFilePermissionDescp(m_agent.Path("www/r/parent"));
  std::string err;
  EXPECT_EQ(emRetSuccess, m_store->DoRestoreFile("", path, Md5Hex(bytes), err)) << err;
  EXPECT_TRUE(m_log.Has(oru::OruLogInfo, "SorvanePrivate", 448, "target permission not found,use parent permission"));
  // The parent's own description, applied to the file, reads back as the
  // parent's but for what only a directory has.
  const std::string fileDescp = CFilePermission().GetFilePermissionDescp(path);
  EXPECT_FALSE(fileDescp.empty());
  // Wine makes the access list it reports from the Unix mode, whatever was set.
  if (!RunningUnderWine()) {
    // Compares the part before ";dacl=". If a description lacks that mark, find gives npos and
    // substr takes the whole text, so the comparison still holds.
    EXPECT_EQ(parentDescp.substr(0, parentDescp.find(";dacl=")), fileDescp.substr(0, fileDescp.find(";dacl=")));
  }
}

TEST_F(RestoreTest, ASharedKindOneCopyGoesWithItsLastRecord) {
  const std::string bytes = Pattern(700, 33);
  // Kind 1 names the stored copy by the checksum of its content, so two paths with equal bytes
  // share one copy while having a record each.
  const std::string a = Quarantined("r/h1.php", bytes, 1), b = Quarantined("r/h2.php", bytes, 1);
  std::string err;
  EXPECT_EQ(emRetSuccess, m_store->DoRestoreHex(a, Md5Hex(bytes), err)) << err;
  // The second record still needs the copy, so the first restore must leave it. Deleting it here
  // would make the restore of b impossible.
  EXPECT_EQ(std::vector<std::string>{Md5Hex(bytes)}, StoredNames(1));
  EXPECT_EQ(emRetSuccess, m_store->DoRestoreHex(b, Md5Hex(bytes), err)) << err;
  EXPECT_TRUE(StoredNames(1).empty());
  EXPECT_EQ(bytes, ReadFileBytes(a));
  EXPECT_EQ(bytes, ReadFileBytes(b));
}

}  // namespace
}  // namespace svtest
