#include <filesystem>
#include <list>

#include "store/store_fixture.h"

namespace fs = std::filesystem;

namespace svtest {
namespace {

class RestoreByTimeTest : public StoreTest {
 protected:
  std::string Quarantine(const std::string& path, const std::string& bytes) {
    WriteFileBytes(path, bytes);
    std::string err;
    EXPECT_TRUE(m_store->DoQuaraFile("", path, Md5Hex(bytes), err)) << err;
    return path;
  }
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
  EXPECT_TRUE(Run(10, false).empty());
  EXPECT_EQ("first content", ReadFileBytes(path));
  EXPECT_EQ("other content", ReadFileBytes(other));
  EXPECT_TRUE(Records().empty());
  EXPECT_TRUE(StoredNames(0).empty());
}

TEST_F(RestoreByTimeTest, AnOccupiedPathIsLeftAloneUnlessForced) {
  for (bool force : {false, true}) {
    SCOPED_TRACE(force);
    const std::string path = Quarantine(MakeFile("t/busy.php", ""), "quarantined");
    WriteFileBytes(path, "new file");
    EXPECT_TRUE(Run(10, force).empty());
    EXPECT_EQ(force ? "quarantined" : "new file", ReadFileBytes(path));
    EXPECT_TRUE(Records().empty());
    EXPECT_TRUE(StoredNames(0).empty());
  }
}

TEST_F(RestoreByTimeTest, FailuresAreListedAndKeepTheirRecords) {
  const std::string dirPath = Quarantine(MakeFile("t/dir.php", ""), "dir");
  fs::create_directory(dirPath);  // a directory does not count as occupied
  const std::string missing = Quarantine(MakeFile("t/missing.php", ""), "missing");
  fs::remove(StoredPath(0, Records()[1].quarFile));
  const std::string good = Quarantine(MakeFile("t/good.php", ""), "good");

  const std::list<RestortByminResult> results = Run(10, false);
  ASSERT_EQ(2u, results.size());
  // Newest first: the missing copy, then the directory.
  EXPECT_EQ(missing, results.front().srcpath);
  EXPECT_EQ("", results.front().errmsg);
  EXPECT_EQ(2, results.front().rowid);
  EXPECT_EQ(dirPath, results.back().srcpath);
  EXPECT_FALSE(results.back().errmsg.empty());
  EXPECT_EQ(1, results.back().rowid);
  EXPECT_EQ("good", ReadFileBytes(good));
  ASSERT_EQ(2u, Records().size());
  EXPECT_EQ(1u, StoredNames(0).size());  // the directory's copy, kept for another try
}

TEST_F(RestoreByTimeTest, EarlierResultsProtectTheirRecords) {
  const std::string path = Quarantine(MakeFile("t/kept.php", ""), "kept");
  WriteFileBytes(path, "occupied");
  std::list<RestortByminResult> earlier = {RestortByminResult{path, "before", 1}};
  const std::list<RestortByminResult> results = Run(10, false, earlier);
  EXPECT_EQ(1u, results.size());
  EXPECT_EQ(1u, Records().size());
  EXPECT_EQ(1u, StoredNames(0).size());
}

TEST_F(RestoreByTimeTest, PathsThatDifferInCaseAreDifferentPaths) {
  MakeFile("t/probe", "");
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
