#include <filesystem>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "platform/common/white_list.h"
#include "store/staging_file.h"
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

// Each restore of a window lists its path as it goes and puts the list back
// as it was when it fails. Restored paths are listed with their checksums;
// a failed or skipped one keeps what it had, another checksum or no entry.
TEST_F(RestoreByTimeListTest, EachRestoreOfAWindowListsItsPathAsItGoes) {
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

// A restore killed after it listed its path and before its file went back
// leaves the path listed while the file is still in quarantine, and maybe a
// staging file beside it. The next start drops such an entry and the
// leftover; every entry the restore could not have left stays.
TEST_F(RestoreByTimeListTest, TheNextStartDropsWhatAKilledRestoreListed) {
  struct Case {
    const char* name;
    const char* listedMd5;  // nullptr: the quarantined file's own
    const char* atPath;     // nullptr: nothing at the path
    bool quarantined;       // a record of the path is in the store
    bool stays;
  };
  const Case cases[] = {
      {"killed before the file went back", nullptr, nullptr, true, false},
      {"killed after the file went back", nullptr, "own", true, true},
      {"another file at the path", nullptr, "other bytes", true, false},
      {"listed with another checksum", kOther.c_str(), nullptr, true, true},
      {"nothing of the path in the store", nullptr, nullptr, false, true},
  };
  std::vector<std::string> paths, leftovers;
  for (const Case& c : cases) {
    const std::string bytes = std::string("shell of ") + c.name;
    const std::string rel = std::string("k/") + std::to_string(paths.size()) + "/s.php";
    const std::string path = c.quarantined ? Quarantine(rel, bytes) : MakeFile(rel, bytes);
    if (!c.quarantined) fs::remove(path);
    ASSERT_TRUE(List()->AddPath(path, c.listedMd5 != nullptr ? c.listedMd5 : Md5Hex(bytes), nullptr));
    if (c.atPath != nullptr) WriteFileBytes(path, std::string(c.atPath) == "own" ? bytes : c.atPath);
    // What a staging file of the path is called, holding the shell.
    const std::string leftover =
        (fs::path(path).parent_path() / (sv_store::StagingFile::MarkOf("s.php") + "a1b2c3d4e")).string();
    WriteFileBytes(leftover, bytes);
    paths.push_back(path);
    leftovers.push_back(leftover);
  }

  ASSERT_TRUE(m_store->Init());
  for (std::size_t i = 0; i < paths.size(); ++i) {
    std::string md5;
    EXPECT_EQ(cases[i].stays, List()->GetWhitePathMd5(paths[i], md5)) << cases[i].name;
    // Only a dropped entry's leftovers go; the others wait for the next
    // restore of their path, which takes them as it always has.
    EXPECT_EQ(cases[i].stays, PathExists(leftovers[i])) << cases[i].name;
  }
  EXPECT_EQ(4u, Records().size());
}

// A restore by time drops such an entry too, for a path it then skips.
TEST_F(RestoreByTimeListTest, ARestoreByTimeDropsWhatAKilledRestoreListed) {
  const std::string occupied = Quarantine("o/occupied.php", "the shell");
  ASSERT_TRUE(List()->AddPath(occupied, Md5Hex("the shell"), nullptr));
  WriteFileBytes(occupied, "a new file");
  std::list<RestortByminResult> results;
  ASSERT_TRUE(m_store->RestoreByMins(10, false, results));
  ASSERT_EQ(1u, results.size());
  EXPECT_EQ("a new file", ReadFileBytes(occupied));
  EXPECT_TRUE(Listed({occupied}).empty());
  EXPECT_EQ(1u, Records().size());
}

}  // namespace
}  // namespace svtest
