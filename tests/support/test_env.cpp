/*
 * Decides for each file, database, clock or sleep request whether an attached seam answers it or
 * the platform does. The seam slots are read under one mutex, the fixed time through an atomic.
 * Install must run before Installed, which aborts otherwise.
 */
#include "support/test_env.h"

#include <cstdio>
#include <cstdlib>

#include "support/fault_seam.h"
#include "support/hooked_file_system.h"
#include "support/path_fence.h"
#include "support/sys_codes.h"
#include "support/test_clock.h"
#include "support/test_sqlite_vfs.h"

namespace svtest {

namespace {
std::atomic<TestEnv*> g_installed{nullptr};
}  // namespace

TestEnv::TestEnv() : m_hooked(MakeHookedEnv(oru::PlatformEnv(), *this)) {}

TestEnv& TestEnv::Install() {
  // The static initializer runs once, even with concurrent callers; g_installed is published last,
  // after the SQLite layer and the Env are in place.
  static TestEnv* env = [] {
    TestEnv* made = new TestEnv;
    InstallTestSqliteVfs(*made);
    oru::SetEnvForTesting(&made->Env());
    g_installed.store(made);
    return made;
  }();
  return *env;
}

TestEnv& TestEnv::Installed() {
  TestEnv* env = g_installed.load();
  if (env == nullptr) {
    std::fputs("svtest::TestEnv::Install was never called in this program\n", stderr);
    std::abort();
  }
  return *env;
}

int TestEnv::Refusal(const std::string& path) {
  if (path.empty()) return 0;
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (m_fence == nullptr || m_fence->Allows(path)) return 0;
  SetLastSystemError(PathFence::DeniedCode());
  return PathFence::DeniedCode();
}

int TestEnv::Failure(unsigned op) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (m_fault == nullptr || !m_fault->Check(op)) return 0;
  SetLastSystemError(m_fault->Code());
  return m_fault->Code();
}

int TestEnv::ArmedCode() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  // Only looks at the fault, without the Check call that Failure makes.
  return m_fault != nullptr && m_fault->Armed() ? m_fault->Code() : 0;
}

std::int64_t TestEnv::NowSeconds(oru::IEnv& inner) {
  const std::int64_t fixed = m_fixed.load();
  return fixed != kRealClock ? fixed : inner.NowSeconds();
}

void TestEnv::Sleep(oru::IEnv& inner, std::uint64_t milliseconds) {
  {
    // Recording happens under the lock, so the recorder cannot finish detaching midway. The block
    // ends before the real sleep, which would otherwise stall other threads' checks.
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_sleeps != nullptr) {
      m_sleeps->Record(milliseconds);
      return;
    }
  }
  inner.SleepMilliseconds(milliseconds);
}

}  // namespace svtest
