/*
 * Exercises the sweep that deletes stored copies no record names. One test mixes orphans with
 * copies that must stay and compares the names left, the log text and the reported count; the
 * other damages an index so that the lookup fails, and expects every copy to survive. Times are
 * taken from the real clock, since a copy newer than the running process may still be in writing.
 */
#include <ctime>
#include <set>
#include <string>

#include "store/housekeeping_report.h"
#include "store/store_fixture.h"
#include "support/db_pages.h"
#include "support/file_time.h"

namespace svtest {
namespace {

const char kTempName[] = "Zq3vW9xKp2LmN8rT5yBc7dFh1jGs4aE6";  // the form a kind 1 copy is written under

class OrphanCopiesTest : public StoreTest {
 protected:
  // A stored copy last written `age` seconds ago.
  void Copy(int kind, const std::string& name, std::int64_t age) {
    const std::string path = StoredPath(kind, name);
    WriteFileBytes(path, "QUJD");
    // An age of 3600 gives a time one hour back; the -5 of YOUNG lies five seconds ahead, so it is
    // later than the process start however soon the test gets here.
    ASSERT_TRUE(SetModifyTime(path, static_cast<std::int64_t>(std::time(nullptr)) - age));
  }
  void Record(const std::string& name, int kind) {
    ASSERT_TRUE(Probe().Db().InsertQuaraRecord("/w/" + name, Md5Hex(name), "2026-12-01 00:00:00", name, "", kind));
  }
  std::set<std::string> Left() {
    std::set<std::string> left;
    for (int kind = 0; kind < 2; ++kind) {
      for (const std::string& name : StoredNames(kind)) left.insert(std::to_string(kind) + "/" + name);
    }
    return left;
  }
};

TEST_F(OrphanCopiesTest, OnlyOldCopiesThatNoRecordNamesGo) {
  struct {
    int kind;
    const char* name;
    std::int64_t age;
    int recordKind;  // -1: none
    bool stays;
  } cases[] = {
      {0, "ORPHAN0", 3600, -1, false},   // a kill before its record
      {1, "ORPHAN1", 3600, -1, false},   // a shared copy no record uses
      {1, kTempName, 3600, -1, false},   // a kind 1 copy cut short before its rename
      {1, "KIND0ONLY", 3600, 0, false},  // only a record of the other kind names it
      {0, "NAMED0", 3600, 0, true},      // its record names it
      {1, "NAMED1", 3600, 1, true},      //
      {0, "YOUNG", -5, -1, true},        // written since this process started: may be in writing
  };
  for (const auto& c : cases) {
    Copy(c.kind, c.name, c.age);
    if (c.recordKind >= 0) Record(c.name, c.recordKind);
  }
  const std::string folder = StoredPath(0, "subdir");
  std::filesystem::create_directory(folder);
  // An hour old like the orphans, so its age is not what spares the folder.
  ASSERT_TRUE(SetModifyTime(folder, static_cast<std::int64_t>(std::time(nullptr)) - 3600));

  LogRecorder log;
  HousekeepingReport report;
  Probe().RemoveOrphanCopies(&report);

  const std::set<std::string> left = Left();
  // Counted from the table, so a new row that goes needs no other change; the rows as they stand
  // give 4.
  std::size_t removed = 0;
  for (const auto& c : cases) {
    const std::string named = std::to_string(c.kind) + "/" + c.name;
    EXPECT_EQ(c.stays, left.count(named) == 1) << named;
    if (!c.stays) {
      ++removed;
      EXPECT_TRUE(log.HasText("orphan copies: removed stored copy " + std::string(c.name) + " of kind " +
                              std::to_string(c.kind) + ", named by no record and written by no live process"))
          << named;
    }
  }
  EXPECT_EQ(1u, left.count("0/subdir")) << "a folder is not a copy";
  EXPECT_EQ(removed, report.orphansRemoved.load());
  EXPECT_EQ(3u, Records().size()) << "records stay as they are";
}

TEST_F(OrphanCopiesTest, ADatabaseThatCannotTellRemovesNothing) {
  Copy(0, "ORPHAN0", 3600);
  Copy(1, "ORPHAN1", 3600);
  Copy(0, "NAMED0", 3600);
  Record("NAMED0", 0);
  // Closed first so that the sweep opens the database again and reads the damaged page from the
  // file rather than from a cache.
  Probe().Db().Close();
  const std::string db = Probe().DbPath();
  ASSERT_TRUE(CheckpointInto(db));
  DbPages pages(db);
  ASSERT_TRUE(pages.Damage(RootPageOf(db, "webshell_quarantine_quar_file")));
  ASSERT_NE("ok", IntegrityCheck(db));

  LogRecorder log;
  Probe().RemoveOrphanCopies();
  // A failed lookup does not count as finding no record: true orphans stay too, and error 11 in
  // the log is SQLITE_CORRUPT.
  EXPECT_EQ((std::set<std::string>{"0/NAMED0", "0/ORPHAN0", "1/ORPHAN1"}), Left());
  EXPECT_TRUE(log.HasText("orphan copies: stored copy ORPHAN0 kept, its use cannot be told, SQLite Error:11"));
}

}  // namespace
}  // namespace svtest
