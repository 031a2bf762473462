#include "support/fault_seam.h"

#include <atomic>

#include "support/hooked_file_system.h"
#include "support/sys_codes.h"

namespace oru {

namespace {
std::atomic<bool> g_armed{false};
std::atomic<bool> g_fired{false};
std::atomic<std::int64_t> g_target{0};
std::atomic<std::int64_t> g_times{1};
std::atomic<std::int64_t> g_count{0};
std::atomic<int> g_code{0};
std::atomic<unsigned> g_ops{0};
}  // namespace

void CFaultSeam::Arm(std::int64_t k, int code, unsigned ops, std::int64_t times) {
  svtest::EnsureHookedFileSystem();
  // Off while the fields change, so that a concurrent Check never sees a
  // half-armed seam.
  g_armed.store(false);
  g_target.store(k);
  g_times.store(times < 1 ? 1 : times);
  g_code.store(code);
  g_ops.store(ops);
  g_count.store(0);
  g_fired.store(false);
  g_armed.store(true);
}

void CFaultSeam::Disarm() { g_armed.store(false); }
std::int64_t CFaultSeam::Count() { return g_count.load(); }
bool CFaultSeam::Fired() { return g_fired.load(); }
bool CFaultSeam::Enabled() { return true; }
int CFaultSeam::Code() { return g_code.load(); }

bool CFaultSeam::Check(Op op) {
  if (!g_armed.load(std::memory_order_acquire)) return false;
  if ((g_ops.load() & static_cast<unsigned>(op)) == 0) return false;
  const std::int64_t n = g_count.fetch_add(1) + 1;
  const std::int64_t first = g_target.load();
  if (n < first || n >= first + g_times.load()) return false;
  g_fired.store(true);
  svtest::SetLastSystemError(g_code.load());
  return true;
}

}  // namespace oru
