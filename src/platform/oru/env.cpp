/*
 * Gives callers one way to the system: an installed environment if there is one, otherwise the
 * platform's. The clock calls rest on the standard library.
 */
#include "platform/oru/env.h"

#include <atomic>
#include <chrono>
#include <ctime>
#include <thread>

#include "platform/oru/platform_env.h"

namespace oru {

IEnv::~IEnv() = default;

namespace {
std::atomic<IEnv*> g_installed{nullptr};
}  // namespace

IEnv& Env() {
  IEnv* installed = g_installed.load(std::memory_order_acquire);
  return installed != nullptr ? *installed : PlatformEnv();
}

IFileSystem& FileSystem() { return Env(); }

#if defined(SORVANE_FAULT_INJECTION)
// Null brings the platform's environment back. The object is not owned and must outlive its use;
// the release store pairs with the acquire load in Env, so its construction is visible to other
// threads.
void SetEnvForTesting(IEnv* env) { g_installed.store(env, std::memory_order_release); }
#endif

namespace detail {

std::int64_t SystemClockEnv::NowSeconds() { return static_cast<std::int64_t>(std::time(nullptr)); }

void SystemClockEnv::SleepMilliseconds(std::uint64_t milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace detail

}  // namespace oru
