// A tampered database: stored names that point out of the store, paths
// with "..", paths longer than any file system takes. The store refuses or
// fails; it never reads, writes or deletes a file outside its directories.
#include <filesystem>
#include <list>

#include "platform/common/white_list.h"
#include "platform/oru/time_util.h"
#include "store/store_fixture.h"
#include "support/sys_codes.h"
#include "support/test_clock.h"

namespace fs = std::filesystem;

namespace svtest {
namespace {

class HostileRecordsTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    m_victim = MakeFile("victim/keep.txt", "must stay");
    WriteFileBytes(StoredPath(0, "stray"), "QUJD");
  }
  void Insert(const std::string& srcpath, const std::string& name, int kind = 0) {
    const std::string now = oru::CTimeUtil::GetCurrentDataTime().ToString("%Y-%m-%d %H:%M:%S");
    ASSERT_TRUE(Probe().Db().InsertQuaraRecord(srcpath, Md5Hex("x"), now, name, "", kind));
  }
  // Names that climb out of the store directory to the victim, or name
  // something other than a plain entry of it.
  std::vector<std::string> HostileNames() {
    const std::string rel = fs::relative(m_victim, Probe().QuaraDir()).string();
    return {rel,      "../../../www/victim/keep.txt", "..", ".", "sub/stray", "sub\\stray", "c:stray",
            m_victim, std::string("stray\0.x", 8)};
  }
  std::string m_victim;
};

TEST_F(HostileRecordsTest, StoredNamesOutsideTheStoreAreRefused) {
  for (const std::string& name : HostileNames()) {
    SCOPED_TRACE(name);
    const std::string target = m_agent.Path("www/out/restored.txt");
    Insert(target, name);
    std::string err;
    EXPECT_EQ(emRetFailed, m_store->DoRestoreFile("", target, Md5Hex("x"), err));
    EXPECT_EQ("quara file name is invalid", err);
    EXPECT_FALSE(PathExists(target));
    // Nor does a missing file count as quarantined on such a record.
    emResotrOptRetCode code = emRetSuccess;
    EXPECT_FALSE(Probe().DoQuaraFilePri(0, target, Md5Hex("x"), err, code));
    EXPECT_EQ(emRetFileNotFound, code);
  }
  EXPECT_EQ("must stay", ReadFileBytes(m_victim));
}

TEST_F(HostileRecordsTest, RestoreByTimeAndHousekeepingDeleteNothingOutsideTheStore) {
  int n = 0;
  for (const std::string& name : HostileNames()) Insert(m_agent.Path("www/gone/" + std::to_string(n++)), name);
  std::list<RestortByminResult> results;
  EXPECT_TRUE(m_store->RestoreByMins(10, true, results));
  EXPECT_EQ(HostileNames().size(), results.size());  // each refused, each listed
  EXPECT_EQ("must stay", ReadFileBytes(m_victim));
  EXPECT_TRUE(PathExists(StoredPath(0, "stray")));

  for (const RestortByminResult& r : results) ASSERT_TRUE(Probe().Db().DeleteRecordByRowid(r.rowid));
  for (const std::string& name : HostileNames()) Insert("/w/old", name);
  Probe().Db().Close();
  // Old enough for the database pass: a month and a day from now.
  {
    const svtest::FixedClock clock(oru::CTimeUtil::GetCurrentDataTime().ToTime_t() + 32 * 86400);
    Probe().CleanupQuaraDatabase();
  }
  EXPECT_EQ("must stay", ReadFileBytes(m_victim));
  EXPECT_TRUE(PathExists(StoredPath(0, "stray")));
  // The refused records stay for someone to look at.
  EXPECT_EQ(HostileNames().size(), Records().size());
}

TEST_F(HostileRecordsTest, PathsWithDotsOrBeyondAnyLengthFailCleanly) {
  const std::string bytes = "quarantined";
  const std::string path = MakeFile("dots/a.php", bytes);
  std::string err;
  ASSERT_TRUE(m_store->DoQuaraFile("", path, Md5Hex(bytes), err)) << err;
  const RawRecord record = Records()[0];
  const std::string dotted = m_agent.Path("www/dots/../dots/a.php");
  const std::string endless = m_agent.Path("www/" + std::string(5000, 'd') + "/a.php");
  for (const std::string& target : {dotted, endless}) {
    SCOPED_TRACE(target.size());
    ASSERT_TRUE(Probe().Db().InsertQuaraRecord(target, record.checksum, record.time, record.quarFile, "", 0));
    std::list<RestortByminResult> results;
    EXPECT_TRUE(m_store->RestoreByMins(10, true, results));
  }
  // The dotted path is the same file; the long one cannot be made and
  // nothing of it appears.
  EXPECT_EQ(bytes, ReadFileBytes(path));
  EXPECT_FALSE(PathExists(m_agent.Path("www/" + std::string(5000, 'd'))));
}

// The store's own files, named by a message or by a tampered record, are
// neither quarantined (the database would be deleted and every record with
// it) nor overwritten by a restore.
TEST_F(HostileRecordsTest, TheStoresOwnFilesAreNeverQuarantinedNorRestoredOver) {
  const std::string bytes = "kept";
  const std::string path = MakeFile("own/a.php", bytes);
  std::string err;
  ASSERT_TRUE(m_store->DoQuaraFile("", path, Md5Hex(bytes), err)) << err;
  ASSERT_TRUE(CSingleton<CWhiteList>::GetInstance()->AddPath(m_agent.Path("www/listed"), Md5Hex("x"), nullptr));
  const std::string root = m_agent.StoreRoot();
  const std::string copy = StoredPath(0, Records()[0].quarFile);
  const std::string db = root + "/vestradb/webshell.db";
  const std::string list = CWhiteList::ListFilePath();
  std::vector<std::string> names = {db, list, copy, root + "/vestradb/../vestradb/webshell.db",
                                    m_agent.Path("www/../" + fs::relative(db, m_agent.Path("")).string())};
  if (fs::path::preferred_separator == '\\') {
    std::string upper = db;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    names.push_back(upper);
  }
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const std::string before = ReadFileBytes(name);
    ASSERT_FALSE(before.empty());
    for (const int kind : {0, 1}) {
      emResotrOptRetCode code = emRetSuccess;
      EXPECT_FALSE(Probe().DoQuaraFilePri(kind, name, Md5Hex(before), err, code));
      EXPECT_EQ(emRetFailed, code);
      EXPECT_EQ("file is in the quarantine store", err);
    }
    EXPECT_EQ(before, ReadFileBytes(name));
  }
  // A record that sends the copy back onto the database.
  const RawRecord record = Records()[0];
  ASSERT_TRUE(Probe().Db().InsertQuaraRecord(db, record.checksum, record.time, record.quarFile, "", 0));
  EXPECT_EQ(emRetFailed, m_store->DoRestoreFile("", db, record.checksum, err));
  EXPECT_EQ("restore path is in the quarantine store", err);
  std::list<RestortByminResult> results;
  EXPECT_TRUE(m_store->RestoreByMins(10, true, results));
  ASSERT_EQ(1u, results.size());
  EXPECT_EQ(db, results.front().srcpath);
  // The database is still a database, its records all there.
  EXPECT_EQ(1u, Records().size());
  EXPECT_EQ(bytes, ReadFileBytes(path));
}

// A record whose description belongs to the other platform (or to none):
// the text is refused before it changes anything, the restore fails, and
// the record with its copy stays for another try.
TEST_F(HostileRecordsTest, DescriptionsThatDoNotApplyHereFailTheRestoreAndKeepTheRecord) {
  const std::string bytes = "kept whatever the description says";
  const std::string texts[] = {kForeignDescp, "posix:mode=9999;uid=0;gid=0", "O:ZZG:ZZD:", std::string(8192, 'A'),
                               std::string("posix:mode=0644\0;uid=0;gid=0", 28)};
  int n = 0;
  for (const std::string& text : texts) {
    SCOPED_TRACE(n);
    // Once with the folder in place, once with a folder to make.
    for (const bool folderExists : {true, false}) {
      const std::string rel = "descp/" + std::to_string(n++) + (folderExists ? "" : "/new") + "/a.php";
      const std::string path = MakeFile(rel, bytes);
      std::string err;
      ASSERT_TRUE(m_store->DoQuaraFile("", path, Md5Hex(bytes), err)) << err;
      if (!folderExists) std::filesystem::remove(std::filesystem::path(path).parent_path());
      const RawRecord record = Records().back();
      ASSERT_TRUE(Probe().Db().DeleteRecordByRowid(record.rowid));
      ASSERT_TRUE(Probe().Db().InsertQuaraRecord(path, record.checksum, record.time, record.quarFile, text, 0));

      EXPECT_EQ(emRetFailed, m_store->DoRestoreFile("", path, Md5Hex(bytes), err));
      EXPECT_TRUE(NothingLost(path, bytes));
      EXPECT_TRUE(PathExists(StoredPath(0, record.quarFile)));
      EXPECT_FALSE(CSingleton<CWhiteList>::GetInstance()->IsPathInWhiteList(path, ""));
      // Nothing half-made beside the path.
      const std::string dir = std::filesystem::path(path).parent_path().string();
      if (PathExists(dir)) {
        std::size_t entries = 0;
        for (const auto& entry : std::filesystem::directory_iterator(dir)) {
          entries += entry.path().filename() == "a.php" ? 0 : 1;
        }
        EXPECT_EQ(0u, entries);
      }
    }
  }
  EXPECT_EQ(2 * std::size(texts), Records().size());
}

}  // namespace
}  // namespace svtest
