#include <filesystem>
#include <list>
#include <map>
#include <string>

#include "platform/common/white_list.h"
#include "store/store_fixture.h"
#include "support/fault_seam.h"

namespace fs = std::filesystem;

namespace svtest {
namespace {

const std::string kOther = "0123456789abcdef0123456789abcdef";

class RestoreByTimeListTest : public StoreTest {
 protected:
  CWhiteList* List() { return CSingleton<CWhiteList>::GetInstance(); }
  std::string Quarantine(const std::string& rel, const std::string& bytes) {
    const std::string path = MakeFile(rel, bytes);
    std::string err;
    EXPECT_TRUE(m_store->DoQuaraFile("", path, Md5Hex(bytes), err)) << err;
    return path;
  }
  std::map<std::string, std::string> Listed(std::initializer_list<std::string> paths) {
    std::map<std::string, std::string> out;
    for (const std::string& path : paths) {
      std::string md5;
      if (List()->GetWhitePathMd5(path, md5)) out[path] = md5;
    }
    return out;
  }
};

// A window of several files lists their paths in one change and puts back
// those that did not come back: the list ends as one restore at a time
// leaves it. Restored paths are listed with their checksums; a failed or
// skipped one keeps what it had, another checksum or no entry.
TEST_F(RestoreByTimeListTest, TheListEndsAsOneRestoreAtATimeLeavesIt) {
  const std::string fresh = Quarantine("l/fresh.php", "fresh");
  const std::string relisted = Quarantine("l/relisted.php", "relisted");
  const std::string failedListed = Quarantine("l/failed-listed.php", "failed listed");
  const std::string failedNew = Quarantine("l/failed-new.php", "failed new");
  const std::string missingCopy = Quarantine("l/missing-copy.php", "missing copy");
  const std::string occupied = Quarantine("l/occupied.php", "occupied");
  ASSERT_TRUE(List()->AddPath(relisted, kOther, nullptr));
  ASSERT_TRUE(List()->AddPath(failedListed, kOther, nullptr));
  ASSERT_TRUE(List()->AddPath(occupied, kOther, nullptr));
  fs::create_directory(failedListed);  // a directory in the way fails the restore
  fs::create_directory(failedNew);
  fs::remove(StoredPath(0, Records()[4].quarFile));
  WriteFileBytes(occupied, "new file");

  std::list<RestortByminResult> results;
  ASSERT_TRUE(m_store->RestoreByMins(10, false, results));
  EXPECT_EQ(4u, results.size());  // the occupied path is one of them
  EXPECT_EQ("fresh", ReadFileBytes(fresh));
  EXPECT_EQ("relisted", ReadFileBytes(relisted));
  EXPECT_EQ("new file", ReadFileBytes(occupied));

  const std::map<std::string, std::string> expected = {
      {fresh, Md5Hex("fresh")},
      {relisted, Md5Hex("relisted")},
      {failedListed, kOther},
      {occupied, kOther},
  };
  EXPECT_EQ(expected, Listed({fresh, relisted, failedListed, failedNew, missingCopy, occupied}));
}

// The list cannot take the paths up front: each restore lists its own path
// as it always has, and nothing is lost.
TEST_F(RestoreByTimeListTest, AListThatCannotBeWrittenUpFrontStillRestoresEveryFile) {
  if (!oru::CFaultSeam::Enabled()) GTEST_SKIP() << "built without the fault seam";
  const std::string a = Quarantine("m/a.php", "a");
  const std::string b = Quarantine("m/b.php", "b");
  // The first opening: the list's store root, as the up-front change
  // makes the list's database.
  oru::CFaultSeam::Arm(1, 5, oru::CFaultSeam::OpOpen);
  std::list<RestortByminResult> results;
  ASSERT_TRUE(m_store->RestoreByMins(10, false, results));
  EXPECT_TRUE(oru::CFaultSeam::Fired());
  oru::CFaultSeam::Disarm();
  EXPECT_TRUE(results.empty());
  EXPECT_EQ("a", ReadFileBytes(a));
  EXPECT_EQ("b", ReadFileBytes(b));
  EXPECT_EQ((std::map<std::string, std::string>{{a, Md5Hex("a")}, {b, Md5Hex("b")}}), Listed({a, b}));
  EXPECT_TRUE(Records().empty());
}

}  // namespace
}  // namespace svtest
