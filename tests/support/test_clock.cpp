/*
 * Swaps a seam into the TestEnv on construction and puts the earlier one back on destruction, so
 * nested objects must end in reverse order.
 */
#include "support/test_clock.h"

namespace svtest {

FixedClock::FixedClock(std::int64_t seconds, TestEnv& env) : m_env(env), m_before(env.m_fixed.load()) { Set(seconds); }

FixedClock::~FixedClock() { m_env.m_fixed.store(m_before); }

// Negative seconds select the inner clock: Set(-5) stores kRealClock.
void FixedClock::Set(std::int64_t seconds) { m_env.m_fixed.store(seconds < 0 ? TestEnv::kRealClock : seconds); }

RecordingSleeps::RecordingSleeps(TestEnv& env) : m_env(env), m_before(env.AttachSleeps(this)) {}

RecordingSleeps::~RecordingSleeps() { m_env.DetachSleeps(this, m_before); }

std::vector<std::uint64_t> RecordingSleeps::Pauses() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_pauses;
}

std::uint64_t RecordingSleeps::TotalMilliseconds() const {
  std::uint64_t total = 0;
  // Pauses() returns a copy made under the lock, so the sum needs none.
  for (const std::uint64_t ms : Pauses()) total += ms;
  return total;
}

void RecordingSleeps::Record(std::uint64_t milliseconds) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_pauses.push_back(milliseconds);
}

}  // namespace svtest
