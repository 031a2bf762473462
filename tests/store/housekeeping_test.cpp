/*
 * Runs each housekeeping pass on its own against a small store and checks which copies and records
 * are left. The clock stands at noon on 15 June 2026 in UTC, which puts the age limit at noon on
 * 15 May, so a test can place an item one second to either side of it. A copy's age is its
 * modification time, a record's is its time text.
 */
#include <algorithm>
#include <filesystem>

#include "platform/oru/time_util.h"
#include "store/store_fixture.h"
#include "support/file_time.h"
#include "support/test_clock.h"
#include "support/time_zone.h"

namespace fs = std::filesystem;

namespace svtest {
namespace {

class HousekeepingTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    m_clock.emplace(LocalSeconds(2026, 6, 15, 12, 0, 0));
    // Read after the clock is set, because the limit is counted back from the clock's time.
    m_limit = CSorvanePrivateProbe::AgeLimit();
  }
  void TearDown() override {
    m_clock.reset();
    StoreTest::TearDown();
  }
  void Copy(int kind, const std::string& name, std::int64_t mtime) {
    const std::string path = StoredPath(kind, name);
    WriteFileBytes(path, "QUJD");
    ASSERT_TRUE(SetModifyTime(path, mtime));
  }
  void Record(const std::string& name, int kind, const std::string& time = "2026-06-01 00:00:00") {
    ASSERT_TRUE(Probe().Db().InsertQuaraRecord("/w/" + name, Md5Hex(name), time, name, "", kind));
  }
  std::vector<std::string> RecordNames() {
    std::vector<std::string> names;
    for (const RawRecord& r : Records()) names.push_back(r.quarFile + "/" + std::to_string(r.kind));
    return names;
  }
  ScopedTimeZone m_zone{"UTC0"};
  std::optional<svtest::FixedClock> m_clock;
  std::int64_t m_limit = 0;
};

// A day the earlier month lacks runs over into the next: 31 March 2026 goes back to 31 February,
// which is 3 March, or 2 March in the leap year 2028.
TEST_F(HousekeepingTest, TheAgeLimitIsOneCalendarMonthBack) {
  struct {
    int y, m, d;
    int ly, lm, ld;
  } cases[] = {{2026, 3, 31, 2026, 3, 3}, {2028, 3, 31, 2028, 3, 2}, {2026, 1, 15, 2025, 12, 15}};
  for (const auto& c : cases) {
    m_clock->Set(LocalSeconds(c.y, c.m, c.d, 8, 30, 5));
    EXPECT_EQ(LocalSeconds(c.ly, c.lm, c.ld, 8, 30, 5), CSorvanePrivateProbe::AgeLimit())
        << c.y << "-" << c.m << "-" << c.d;
  }
}

TEST_F(HousekeepingTest, OldKindZeroCopiesGoWithTheirRecords) {
  // The limit itself still counts as young; one second less is old.
  Copy(0, "AT_LIMIT", m_limit);
  Copy(0, "OLDER", m_limit - 1);
  Copy(0, "ORPHAN", m_limit - 100);
  Copy(0, "YOUNG", m_limit + 100);
  fs::create_directory(StoredPath(0, "subdir"));
  SetModifyTime(StoredPath(0, "subdir"), m_limit - 100);
  Record("OLDER", 0);
  Record("OLDER", 0);
  // Shares its name with the deleted copy but is of kind 1, so it must outlive the two kind 0
  // records above.
  Record("OLDER", 1);
  Record("YOUNG", 0);
  Probe().CleanupQuaraedFiles();
  std::vector<std::string> left = StoredNames(0);
  std::sort(left.begin(), left.end());
  EXPECT_EQ((std::vector<std::string>{"AT_LIMIT", "YOUNG", "subdir"}), left);
  EXPECT_EQ((std::vector<std::string>{"OLDER/1", "YOUNG/0"}), RecordNames());
}

TEST_F(HousekeepingTest, KindOneCopiesStayOnlyWhileAKindOneRecordUsesThem) {
  // Age has no say here: USED is past the limit and stays, UNUSED is young and goes.
  Copy(1, "USED", m_limit - 1000);
  Copy(1, "KIND0ONLY", m_limit + 1000);
  Copy(1, "UNUSED", m_limit + 1000);
  Record("USED", 1);
  Record("KIND0ONLY", 0);
  Probe().CleanupQuaraedHexFiles();
  EXPECT_EQ(std::vector<std::string>{"USED"}, StoredNames(1));
}

TEST_F(HousekeepingTest, OldRecordsGoWithTheirKindZeroCopies) {
  const std::string limitText = oru::CTimeUtil(m_limit).ToString("%Y-%m-%d %H:%M:%S");
  // The copies are younger than the limit, so only the time text of their records can make them
  // go.
  Copy(0, "OLDREC", m_limit + 1000);
  Copy(0, "LIMITREC", m_limit + 1000);
  Copy(1, "OLDHEX", m_limit + 1000);
  Record("OLDREC", 0, "2026-05-15 11:59:59");
  Record("LIMITREC", 0, limitText);
  Record("OLDHEX", 1, "2026-01-01 00:00:00");
  Probe().CleanupQuaraDatabase();
  EXPECT_EQ((std::vector<std::string>{"LIMITREC/0"}), RecordNames());
  EXPECT_EQ(std::vector<std::string>{"LIMITREC"}, StoredNames(0));
  // A kind 1 copy is left to the hex-store pass.
  EXPECT_EQ(std::vector<std::string>{"OLDHEX"}, StoredNames(1));
  Probe().CleanupQuaraedHexFiles();
  EXPECT_TRUE(StoredNames(1).empty());
}

}  // namespace
}  // namespace svtest
