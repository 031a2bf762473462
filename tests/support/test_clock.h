// The clock and the pauses of the tests' Env: a test fixes the time that
// CTimeUtil::GetCurrentDataTime reads, or lets CToolUtil's sleeps return at
// once (housekeeping pauses a second per entry). Either installs the tests'
// Env (hooked_file_system.h) when no wrapper is installed yet.
#pragma once

#include <cstdint>

#include "support/forwarding_env.h"

namespace svtest {

// From now on the clock reads `seconds` since 1970.
void FixClock(std::int64_t seconds);
// Back to the system's clock.
void UseRealClock();
// With `skip`, every pause of the Env returns at once.
void SkipSleeps(bool skip);

// The wrapper that answers as the three above say and passes everything
// else on.
class TestClock final : public ForwardingEnv {
 public:
  explicit TestClock(oru::IEnv& inner) : ForwardingEnv(inner) {}
  std::int64_t NowSeconds() override;
  void SleepMilliseconds(std::uint64_t milliseconds) override;
};

}  // namespace svtest
