/*
 * Numbers the matching operations since the last arming and fails those inside a window of `times`
 * operations that starts at the k-th. The constructor arms the seam before it attaches it, and the
 * destructor passes the earlier seam back to the TestEnv.
 */
#include "support/fault_seam.h"

namespace svtest {

FaultSeam::FaultSeam(std::int64_t k, int code, unsigned ops, std::int64_t times, TestEnv& env)
    : m_env(env), m_before(nullptr) {
  Arm(k, code, ops, times);
  m_before = m_env.AttachFault(this);
}

FaultSeam::~FaultSeam() { m_env.DetachFault(this, m_before); }

void FaultSeam::Arm(std::int64_t k, int code, unsigned ops, std::int64_t times) {
  // Off while the fields change, so that a concurrent Check never sees a
  // half-armed seam.
  m_armed.store(false);
  m_target.store(k);
  m_times.store(times < 1 ? 1 : times);
  m_code.store(code);
  m_ops.store(ops);
  m_count.store(0);
  m_fired.store(false);
  m_armed.store(true);
}

void FaultSeam::Disarm() { m_armed.store(false); }

bool FaultSeam::Check(unsigned op) {
  if (!m_armed.load(std::memory_order_acquire)) return false;
  if ((m_ops.load() & op) == 0) return false;
  const std::int64_t n = m_count.fetch_add(1) + 1;
  const std::int64_t first = m_target.load();
  // With k = 3 and times = 2, operations 3 and 4 fail, while 2 and 5 pass.
  if (n < first || n >= first + m_times.load()) return false;
  m_fired.store(true);
  return true;
}

}  // namespace svtest
