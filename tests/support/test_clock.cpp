#include "support/test_clock.h"

#include <atomic>

#include "support/hooked_file_system.h"

namespace svtest {

namespace {
constexpr std::int64_t kRealClock = -1;
std::atomic<std::int64_t> g_fixed{kRealClock};
std::atomic<bool> g_skipSleeps{false};
}  // namespace

void FixClock(std::int64_t seconds) {
  EnsureHookedFileSystem();
  g_fixed.store(seconds < 0 ? kRealClock : seconds);
}

void UseRealClock() { g_fixed.store(kRealClock); }

void SkipSleeps(bool skip) {
  EnsureHookedFileSystem();
  g_skipSleeps.store(skip);
}

std::int64_t TestClock::NowSeconds() {
  const std::int64_t fixed = g_fixed.load();
  return fixed != kRealClock ? fixed : ForwardingEnv::NowSeconds();
}

void TestClock::SleepMilliseconds(std::uint64_t milliseconds) {
  if (!g_skipSleeps.load()) ForwardingEnv::SleepMilliseconds(milliseconds);
}

}  // namespace svtest
