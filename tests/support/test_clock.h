// The clock and the pauses of the TestEnv, each for as long as its object
// lives: a FixedClock fixes the time that CTimeUtil::GetCurrentDataTime
// reads; a RecordingSleeps lets CToolUtil's sleeps return at once and
// keeps what was asked, so that a test of a retry asserts on the pauses
// the code took instead of timing them.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "support/test_env.h"

namespace svtest {

class FixedClock {
 public:
  // From now on the clock reads `seconds` since 1970; back to what it read
  // before (the system's clock) when the object goes.
  explicit FixedClock(std::int64_t seconds, TestEnv& env = TestEnv::Installed());
  ~FixedClock();
  FixedClock(const FixedClock&) = delete;
  FixedClock& operator=(const FixedClock&) = delete;

  void Set(std::int64_t seconds);

 private:
  TestEnv& m_env;
  std::int64_t m_before;
};

class RecordingSleeps {
 public:
  explicit RecordingSleeps(TestEnv& env = TestEnv::Installed());
  ~RecordingSleeps();
  RecordingSleeps(const RecordingSleeps&) = delete;
  RecordingSleeps& operator=(const RecordingSleeps&) = delete;

  // The pauses asked for since the object was made, in milliseconds, in
  // the order asked.
  std::vector<std::uint64_t> Pauses() const;
  std::uint64_t TotalMilliseconds() const;

  void Record(std::uint64_t milliseconds);

 private:
  TestEnv& m_env;
  RecordingSleeps* m_before;
  mutable std::mutex m_mutex;
  std::vector<std::uint64_t> m_pauses;
};

}  // namespace svtest
