#include <climits>
#include <list>

#include "database/db_fixture.h"
#include "platform/oru/time_util.h"
#include "support/test_clock.h"
#include "support/time_zone.h"

namespace svtest {
namespace {

struct WindowCase {
  bool daylightSaving;
  const char* tz;
  const char* now;
  int minutes;
  const char* threshold;
};

TEST(TimeWindow, ThresholdIsCarriedAcrossCalendarAndClockChanges) {
  const WindowCase cases[] = {
      {false, "UTC0", "2026-03-01 00:00:30", 2, "2026-02-28 23:58:30"},     // midnight and a month end
      {false, "UTC0", "2027-01-01 00:10:00", 30, "2026-12-31 23:40:00"},    // a year end
      {false, "UTC0", "2028-03-01 00:00:00", 1440, "2028-02-29 00:00:00"},  // a leap day
      {false, "UTC0", "2026-06-15 12:00:00", 0, "2026-06-15 12:00:00"},     // no window: now
      {false, "UTC0", "2026-06-15 12:00:00", -5, "2026-06-15 12:05:00"},    // a window into the future
      // US Eastern time; the C libraries apply the current US rules to it.
      {true, "EST5EDT", "2026-03-08 03:00:30", 2, "2026-03-08 01:58:30"},    // clocks forward
      {true, "EST5EDT", "2026-11-01 02:10:00", 120, "2026-11-01 01:10:00"},  // clocks back
  };
  for (const WindowCase& c : cases) {
    // Wine's run-time keeps the daylight-saving rules of the first zone it
    // read, so a TZ set later gets none of its own.
    if (c.daylightSaving && RunningUnderWine()) continue;
    ScopedTimeZone zone(c.tz);
    EXPECT_EQ(c.threshold, CSorvaneDatabase::ThresholdBefore(LocalSeconds(c.now), c.minutes))
        << c.tz << " " << c.now << " - " << c.minutes << " min";
  }
}

TEST(TimeWindow, WindowsBeyondTheFieldDoNotOverflow) {
  ScopedTimeZone zone("UTC0");
  const std::int64_t now = LocalSeconds("2040-06-15 12:00:00");
  const std::string nowText = oru::CTimeUtil(now).ToString("%Y-%m-%d %H:%M:%S");
  EXPECT_EQ("", CSorvaneDatabase::ThresholdBefore(now, INT_MAX));  // reaches before 1970: everything
  EXPECT_EQ("", CSorvaneDatabase::ThresholdBefore(now, 40 * 1000 * 1000));
  EXPECT_GT(CSorvaneDatabase::ThresholdBefore(now, INT_MIN), "6000");  // thousands of years ahead: nothing
  // Just inside and just outside a 32-bit product of seconds: no overflow.
  const std::int64_t inside = INT_MAX / 60;
  EXPECT_EQ("1972-05-28 08:46:00", CSorvaneDatabase::ThresholdBefore(now, static_cast<int>(inside)));
  EXPECT_EQ("1972-05-28 08:45:00", CSorvaneDatabase::ThresholdBefore(now, static_cast<int>(inside + 1)));
  EXPECT_LT(nowText, CSorvaneDatabase::ThresholdBefore(now, -static_cast<int>(inside + 1)));
}

class RecordsAfterTimeTest : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    OpenAndInit();
  }
  void Insert(const std::string& time, const std::string& name) {
    ASSERT_TRUE(m_db.InsertQuaraRecord("/w/" + name, "0123456789abcdef0123456789abcdef", time, name, "", 1));
  }
  std::vector<std::string> Names(int minutes) {
    std::list<QUARA_FILE_INFO> records;
    EXPECT_TRUE(m_db.GetQuaraRecordsAfterTime(minutes, records));
    std::vector<std::string> names;
    for (const QUARA_FILE_INFO& r : records) names.push_back(r.quar_file);
    return names;
  }
  ScopedTimeZone m_zone{"UTC0"};
};

TEST_F(RecordsAfterTimeTest, ReturnsTheWindowOldestFirstWithEveryField) {
  Insert("2026-03-01 00:00:10", "LATE");
  Insert("2026-02-28 23:58:00", "OUTSIDE");
  Insert("2026-02-28 23:58:30", "ON_THRESHOLD");
  Insert("2026-02-28 23:59:00", "INSIDE");
  Insert("2026-03-01 00:00:30", "NOW");
  Insert("2026-03-01 00:00:31", "NEXT_SECOND");
  const svtest::FixedClock clock(LocalSeconds("2026-03-01 00:00:30"));

  std::list<QUARA_FILE_INFO> records;
  records.push_back(QUARA_FILE_INFO{});  // appended to, not cleared
  ASSERT_TRUE(m_db.GetQuaraRecordsAfterTime(2, records));
  ASSERT_EQ(5u, records.size());
  records.pop_front();
  const QUARA_FILE_INFO& late = records.front();
  EXPECT_EQ(1, late.rowid);
  EXPECT_EQ("2026-03-01 00:00:10", late.quaratine_time);
  EXPECT_EQ("0123456789abcdef0123456789abcdef", late.checksum);
  EXPECT_EQ("/w/LATE", late.srcpath);
  EXPECT_EQ("LATE", late.quar_file);
  EXPECT_EQ(1, late.quara_type);
  EXPECT_EQ("NEXT_SECOND", records.back().quar_file);

  EXPECT_EQ((std::vector<std::string>{"NEXT_SECOND"}), Names(0));  // a record at the threshold is out
  EXPECT_EQ((std::vector<std::string>{"LATE", "OUTSIDE", "ON_THRESHOLD", "INSIDE", "NOW", "NEXT_SECOND"}),
            Names(INT_MAX));
  EXPECT_TRUE(Names(INT_MIN).empty());
}

TEST_F(RecordsAfterTimeTest, RecordsFromBefore1970AreInsideAnyWindowThatReachesThere) {
  Insert("1969-07-20 20:17:40", "OLD");
  const svtest::FixedClock clock(LocalSeconds("2026-06-15 12:00:00"));
  EXPECT_TRUE(Names(60).empty());
  EXPECT_EQ((std::vector<std::string>{"OLD"}), Names(INT_MAX));
}

}  // namespace
}  // namespace svtest
