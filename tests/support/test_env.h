// The Env of the test programs: the platform's own with the seams a test
// arms in front of it. The seams are objects of their own (fault_seam.h,
// path_fence.h, test_clock.h), armed for as long as they live, and attach
// to the TestEnv they are given (by default the installed one). The
// hooked file system (hooked_file_system.h) and SQLite's test layer
// (test_sqlite_vfs.h) ask it before each operation. Production code holds
// no such checks: it sees an oru::IEnv installed with
// oru::SetEnvForTesting.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/oru/env.h"

namespace svtest {

class FaultSeam;
class PathFence;
class RecordingSleeps;

class TestEnv {
 public:
  // Puts the tests' Env in front of the platform's and makes the tests'
  // SQLite layer SQLite's default, once per process: the tests' main and
  // the fuzz harnesses call it before anything runs. Never destroyed, as
  // static destructors elsewhere may still reach the Env.
  static TestEnv& Install();
  // The installed one; a program that never called Install aborts here.
  static TestEnv& Installed();

  TestEnv(const TestEnv&) = delete;
  TestEnv& operator=(const TestEnv&) = delete;

  // The Env the libraries see: the platform's with the seams applied.
  oru::IEnv& Env() { return *m_hooked; }

  // Asked before an operation on `path`: 0, or the access-denied code when
  // the path fence refuses it (the thread's last error is then that code).
  // The empty path names no file and is let through.
  int Refusal(const std::string& path);
  // Asked before an operation of kind `op` (FaultSeam::Op): 0, or the code
  // of the armed fault when this operation must fail (the thread's last
  // error is then that code).
  int Failure(unsigned op);
  // The code of the armed fault, 0 when none is armed.
  int ArmedCode();

  // The clock's answer: the fixed time, or the inner Env's.
  std::int64_t NowSeconds(oru::IEnv& inner);
  // A pause: recorded when a RecordingSleeps lives, slept otherwise.
  void Sleep(oru::IEnv& inner, std::uint64_t milliseconds);

 private:
  friend class FaultSeam;
  friend class PathFence;
  friend class FixedClock;
  friend class RecordingSleeps;

  TestEnv();

  // Each attach returns what was attached before, for the detach to put
  // back: seams nest, the inner one wins while it lives.
  FaultSeam* AttachFault(FaultSeam* fault) { return Attach(m_fault, fault); }
  void DetachFault(FaultSeam* fault, FaultSeam* before) { Detach(m_fault, fault, before); }
  PathFence* AttachFence(PathFence* fence) { return Attach(m_fence, fence); }
  void DetachFence(PathFence* fence, PathFence* before) { Detach(m_fence, fence, before); }
  RecordingSleeps* AttachSleeps(RecordingSleeps* sleeps) { return Attach(m_sleeps, sleeps); }
  void DetachSleeps(RecordingSleeps* sleeps, RecordingSleeps* before) { Detach(m_sleeps, sleeps, before); }

  // Under the lock: a seam is never asked once its detach has returned, so
  // it may go right after.
  template <typename Seam>
  Seam* Attach(Seam*& slot, Seam* seam) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    Seam* before = slot;
    slot = seam;
    return before;
  }
  template <typename Seam>
  void Detach(Seam*& slot, Seam* seam, Seam* before) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (slot == seam) slot = before;
  }

  static constexpr std::int64_t kRealClock = -1;

  // Recursive: a fence's check may itself reach the Env (making a path
  // absolute asks for the current folder).
  std::recursive_mutex m_mutex;
  FaultSeam* m_fault = nullptr;
  PathFence* m_fence = nullptr;
  RecordingSleeps* m_sleeps = nullptr;
  std::atomic<std::int64_t> m_fixed{kRealClock};
  std::unique_ptr<oru::IEnv> m_hooked;
};

}  // namespace svtest
