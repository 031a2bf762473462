// A tampered database: stored names that point out of the store, paths
// with "..", paths longer than any file system takes. The store refuses or
// fails; it never reads, writes or deletes a file outside its directories.
#include <filesystem>
#include <list>

#include "platform/oru/time_util.h"
#include "store/store_fixture.h"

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
    return {rel, "../../../www/victim/keep.txt", "..", ".", "sub/stray", "sub\\stray", "c:stray", m_victim,
            std::string("stray\0.x", 8)};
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
  oru::CTimeUtil::SetClockForTesting(oru::CTimeUtil::GetCurrentDataTime().ToTime_t() + 32 * 86400);
  Probe().CleanupQuaraDatabase();
  oru::CTimeUtil::SetClockForTesting(-1);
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

}  // namespace
}  // namespace svtest
