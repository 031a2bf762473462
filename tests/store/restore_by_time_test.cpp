/*
 * Quarantines files written by each test, asks the store to put back what the last minutes brought
 * in, then compares paths, records and stored copies with what should be left. The returned list
 * names paths that were skipped or failed. An empty list does not prove that every record was
 * restored: a period of 0 and a path quarantined twice both leave a record without an entry.
 */
#include <filesystem>
#include <list>

#include "store/store_fixture.h"

namespace fs = std::filesystem;

namespace svtest {
namespace {

class RestoreByTimeTest : public StoreTest {
 protected:
  // Writes the file anew each time, so a path whose file an earlier quarantine took away can be
  // quarantined again. The checksum passed is that of the bytes just written.
  std::string Quarantine(const std::string& path, const std::string& bytes) {
    WriteFileBytes(path, bytes);
    std::string err;
    EXPECT_TRUE(m_store->DoQuaraFile("", path, Md5Hex(bytes), err)) << err;
    return path;
  }
  // The list is taken by value: the caller's own stays as it was, and the returned one holds its
  // entries plus the new ones. Skipped and failed files still make the call return true.
  std::list<RestortByminResult> Run(int minutes, bool force, std::list<RestortByminResult> results = {}) {
    EXPECT_TRUE(m_store->RestoreByMins(minutes, force, results));
    return results;
  }
};

TEST_F(RestoreByTimeTest, AnEmptyPeriodRestoresNothing) {
  Quarantine(MakeFile("t/a.php", ""), "a");
  EXPECT_TRUE(Run(0, false).empty());
  EXPECT_EQ(1u, Records().size());
}

TEST_F(RestoreByTimeTest, EachPathGetsBackTheContentOfItsFirstQuarantine) {
  const std::string path = MakeFile("t/twice.php", "");
  Quarantine(path, "first content");
  Quarantine(path, "second content");
  const std::string other = Quarantine(MakeFile("t/other.php", ""), "other content");
  ASSERT_EQ(3u, Records().size());
  // Two of the three records are restored, and the one left over is not reported.
  EXPECT_TRUE(Run(10, false).empty());
  EXPECT_EQ("first content", ReadFileBytes(path));
  EXPECT_EQ("other content", ReadFileBytes(other));
  // The later quarantine of the path was not restored: it stays, copy and
  // all, for another try or for housekeeping.
  const std::vector<RawRecord> left = Records();
  ASSERT_EQ(1u, left.size());
  EXPECT_EQ(Md5Hex("second content"), left[0].checksum);
  ASSERT_EQ(1u, StoredNames(0).size());
  bool ok = false;
  EXPECT_EQ("second content", Decode(StoredPath(0, left[0].quarFile), ok));
  EXPECT_TRUE(ok);
}

TEST_F(RestoreByTimeTest, AnOccupiedPathIsLeftAloneUnlessForced) {
  // The unforced round leaves its record of t/busy.php behind, so the forced round has two records
  // to restore and must report neither.
  for (bool force : {false, true}) {
    SCOPED_TRACE(force);
    const std::string path = Quarantine(MakeFile(force ? "t/forced.php" : "t/busy.php", ""), "quarantined");
    WriteFileBytes(path, "new file");
    const std::list<RestortByminResult> results = Run(10, force);
    EXPECT_EQ(force ? "quarantined" : "new file", ReadFileBytes(path));
    if (force) {
      EXPECT_TRUE(results.empty());
    } else {
      // Skipped and listed; the record and its copy stay for another try.
      ASSERT_EQ(1u, results.size());
      EXPECT_EQ(path, results.front().srcpath);
      EXPECT_EQ("restore path is occupied by a file", results.front().errmsg);
      EXPECT_EQ(1u, StoredNames(0).size());
    }
    std::size_t ofPath = 0;
    for (const RawRecord& r : Records()) ofPath += r.srcpath == path ? 1 : 0;
    EXPECT_EQ(force ? 0u : 1u, ofPath);
  }
}

TEST_F(RestoreByTimeTest, FailuresAreListedAndKeepTheirRecords) {
  const std::string dirPath = Quarantine(MakeFile("t/dir.php", ""), "dir");
  fs::create_directory(dirPath);  // a directory does not count as occupied
  const std::string missing = Quarantine(MakeFile("t/missing.php", ""), "missing");
  // Records()[1] is the second quarantine, so the order of these calls matters here and for the
  // row ids below.
  fs::remove(StoredPath(0, Records()[1].quarFile));
  const std::string good = Quarantine(MakeFile("t/good.php", ""), "good");

  const std::list<RestortByminResult> results = Run(10, false);
  ASSERT_EQ(2u, results.size());
  // Newest first: the missing copy, then the directory.
  EXPECT_EQ(missing, results.front().srcpath);
  // A failure can come with an empty message; the entry itself is what reports it.
  EXPECT_EQ("", results.front().errmsg);
  EXPECT_EQ(2, results.front().rowid);
  EXPECT_EQ(dirPath, results.back().srcpath);
  EXPECT_FALSE(results.back().errmsg.empty());
  EXPECT_EQ(1, results.back().rowid);
  EXPECT_EQ("good", ReadFileBytes(good));
  ASSERT_EQ(2u, Records().size());
  // Of three copies the test removed one and the good file's went with its restore.
  EXPECT_EQ(1u, StoredNames(0).size());  // the directory's copy, kept for another try
}

TEST_F(RestoreByTimeTest, EarlierResultsStayInTheList) {
  const std::string path = Quarantine(MakeFile("t/kept.php", ""), "kept");
  WriteFileBytes(path, "occupied");
  // The earlier entry has the same path on purpose: entries are not merged by path, and the new
  // one goes behind it.
  std::list<RestortByminResult> earlier = {RestortByminResult{path, "before", 1}};
  const std::list<RestortByminResult> results = Run(10, false, earlier);
  ASSERT_EQ(2u, results.size());
  EXPECT_EQ("before", results.front().errmsg);
  EXPECT_EQ(1u, Records().size());
  EXPECT_EQ(1u, StoredNames(0).size());
}

TEST_F(RestoreByTimeTest, PathsThatDifferInCaseAreDifferentPaths) {
  MakeFile("t/probe", "");
  // Where case is ignored, both names would be one file and the test would prove nothing.
  if (PathExists(m_agent.Path("www/t/PROBE"))) GTEST_SKIP() << "file names ignore case here";
  const std::string lower = Quarantine(MakeFile("t/case.php", ""), "lower");
  const std::string upper = Quarantine(MakeFile("t/CASE.php", ""), "upper");
  EXPECT_TRUE(Run(10, false).empty());
  EXPECT_EQ("lower", ReadFileBytes(lower));
  EXPECT_EQ("upper", ReadFileBytes(upper));
}

TEST_F(RestoreByTimeTest, ADatabaseThatCannotBeOpenedRestoresNothing) {
  const std::string path = Quarantine(MakeFile("t/db.php", ""), "db");
  Probe().Db().Close();
  fs::rename(Probe().DbPath(), Probe().DbPath() + ".away");
  // A directory in the database's place makes opening fail, where a missing file might just be
  // created.
  fs::create_directory(Probe().DbPath());
  std::list<RestortByminResult> results;
  EXPECT_FALSE(m_store->RestoreByMins(10, true, results));
  EXPECT_TRUE(results.empty());
  EXPECT_FALSE(PathExists(path));
  fs::remove(Probe().DbPath());
  fs::rename(Probe().DbPath() + ".away", Probe().DbPath());
}

}  // namespace
}  // namespace svtest
