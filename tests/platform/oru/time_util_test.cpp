/*
 * Checks the platform layer's time, thread-id and sleep helpers. Calendar cases begin from local
 * wall-clock fields, so the expected texts do not hang on one time zone. The fixed clock holds
 * only while its object lives, and the sleep test asks its recorder which pauses were requested.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "platform/oru/time_util.h"
#include "platform/oru/tool_util.h"
#include "support/test_clock.h"
#include "support/time_zone.h"

using oru::CTimeUtil;
using svtest::LocalSeconds;

TEST(TimeUtil, TestClockAndRealClock) {
  {
    // The block ends this clock's life before the real time is read below; held longer, it would
    // answer 1234567 there too.
    const svtest::FixedClock clock(1234567);
    EXPECT_EQ(CTimeUtil::GetCurrentDataTime().ToTime_t(), 1234567);
  }
  const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
  const std::int64_t got = CTimeUtil::GetCurrentDataTime().ToTime_t();
  EXPECT_GE(got, now - 2);
  EXPECT_LE(got, now + 2);
}

TEST(TimeUtil, ToStringFormatsLocalTime) {
  const CTimeUtil t(LocalSeconds(2026, 12, 22, 17, 21, 52));
  EXPECT_EQ(t.ToString("%Y-%m-%d %H:%M:%S"), "2026-12-22 17:21:52");
  EXPECT_EQ(t.ToString("%Y%m%d"), "20261222");
  EXPECT_EQ(t.ToString(""), "");
  std::tm fields{};
  ASSERT_TRUE(CTimeUtil::LocalTime(t.ToTime_t(), fields));
  // tm_year counts from 1900 and tm_mon from 0, so 2026 is 126 and December is 11.
  EXPECT_EQ(fields.tm_year, 126);
  EXPECT_EQ(fields.tm_mon, 11);
  EXPECT_EQ(fields.tm_mday, 22);
  EXPECT_EQ(fields.tm_hour, 17);
  // A time the C library cannot convert gives no text rather than a wrong one.
  EXPECT_EQ(CTimeUtil(std::numeric_limits<std::int64_t>::max()).ToString("%Y"), "");
}

TEST(TimeUtil, MakeTimeCarriesFieldsOutOfRange) {
  struct Case {
    int year, month, day;
    const char* monthEarlier;  // the same time one month field lower
  };
  const Case cases[] = {
      {2026, 3, 31, "2026-03-03 10:20:30"},  // 31 February
      {2024, 3, 31, "2024-03-02 10:20:30"},  // leap year
      {2026, 1, 15, "2025-12-15 10:20:30"},
      {2026, 7, 31, "2026-07-01 10:20:30"},  // 31 June
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.monthEarlier);
    std::tm fields{};
    ASSERT_TRUE(CTimeUtil::LocalTime(LocalSeconds(c.year, c.month, c.day, 10, 20, 30), fields));
    // January's 0 becomes -1, which has to carry into December of the year before; 31 February
    // 2026 runs three days past the 28th, to 3 March.
    fields.tm_mon -= 1;
    EXPECT_EQ(CTimeUtil(CTimeUtil::MakeTime(fields)).ToString("%Y-%m-%d %H:%M:%S"), c.monthEarlier);
  }
  const std::int64_t t = 1700000000;
  std::tm fields{};
  ASSERT_TRUE(CTimeUtil::LocalTime(t, fields));
  EXPECT_EQ(CTimeUtil::MakeTime(fields), t);
}

TEST(ThreadUtil, IdsAreStablePerThreadAndDistinct) {
  const std::uint64_t mine = oru::CThreadUtil::GetCurrentThreadId();
  EXPECT_NE(mine, 0u);
  EXPECT_EQ(oru::CThreadUtil::GetCurrentThreadId(), mine);
  std::uint64_t other = mine;
  // join() ends the write to other before it is read; other starts equal to mine, so a thread that
  // stored nothing would fail the check.
  std::thread([&other] { other = oru::CThreadUtil::GetCurrentThreadId(); }).join();
  EXPECT_NE(other, mine);
  EXPECT_NE(other, 0u);
}

TEST(ToolUtil, MsleepWaitsAtLeastThatLong) {
  const auto start = std::chrono::steady_clock::now();
  oru::CToolUtil::msleep(40);
  const auto waited = std::chrono::steady_clock::now() - start;
  // duration_cast drops fractions: a wait measured as 39.9 ms counts as 39.
  EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(waited).count(), 39);
}

TEST(ToolUtil, SkippedSleepsReturnAtOnce) {
  const svtest::RecordingSleeps sleeps;
  const auto start = std::chrono::steady_clock::now();
  oru::CToolUtil::sleep(2);
  oru::CToolUtil::msleep(2000);
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(waited).count(), 1000);
  // Pauses are kept in milliseconds, so sleep(2) and msleep(2000) record the same value.
  EXPECT_EQ((std::vector<std::uint64_t>{2000, 2000}), sleeps.Pauses());
}
