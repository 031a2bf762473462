// Cuts runs of a program short at random moments: the first run goes to its
// end and tells how long a run takes; each later one is killed at a moment
// drawn from that span.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <random>
#include <thread>

#include "host/run_program.h"

namespace svtest {

class RandomKiller {
 public:
  explicit RandomKiller(std::uint32_t seed) : m_rng(seed) {}

  // Just before a run's program starts.
  void Starting() { m_started = Clock::now(); }
  // Once it has started: the first run is waited for, a later one killed at
  // random; true when that kill cut it short. A run that had already ended
  // took no longer than its draw, which becomes the window: the machine's
  // load changes during a test, and the kills stay within the runs.
  bool WaitOrKill(StartedProgram& program) {
    if (!m_measured) {
      program.Wait();
      m_span = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - m_started);
      m_measured = true;
      return false;
    }
    std::uniform_int_distribution<long long> at(0, static_cast<long long>(m_span.count()));
    const std::chrono::microseconds drawn(at(m_rng));
    std::this_thread::sleep_for(drawn);
    if (program.Kill()) return true;
    m_span = std::max(drawn, std::chrono::microseconds(1));
    return false;
  }

 private:
  using Clock = std::chrono::steady_clock;
  std::mt19937 m_rng;
  Clock::time_point m_started;
  std::chrono::microseconds m_span{0};
  bool m_measured = false;
};

}  // namespace svtest
