// A fault armed for as long as the object lives. The k-th operation of the
// selected kinds (counting from 1 after arming) fails as if the system had
// refused it with `code`: the operation returns its failure value and the
// thread's last error (GetLastError on Windows, errno on Linux) is `code`.
// An armed fault fires once unless armed for a run of operations. Storage
// tests use it to fail every step of an operation in turn.
//
// It reaches the platform through the TestEnv it is given (by default the
// installed one), whose hooked file system and SQLite layer ask it before
// each operation. A seam armed while another lives replaces it until it
// goes.
#pragma once

#include <atomic>
#include <cstdint>

#include "support/test_env.h"

namespace svtest {

class FaultSeam {
 public:
  enum Op : unsigned {
    OpOpen = 1u << 0,
    OpRead = 1u << 1,
    OpWrite = 1u << 2,
    OpRemove = 1u << 3,
    OpMkdir = 1u << 4,
    OpPermission = 1u << 5,
    OpFlush = 1u << 6,
    OpRename = 1u << 7,
    OpDatabase = 1u << 8,
    OpAll = 0x1ffu,
  };

  // Arms the seam: the k-th matching operation from now fails with `code`,
  // and so do the `times - 1` matching operations after it (a fault that
  // lasts, such as a file that stays locked).
  FaultSeam(std::int64_t k, int code, unsigned ops = OpAll, std::int64_t times = 1,
            TestEnv& env = TestEnv::Installed());
  ~FaultSeam();
  FaultSeam(const FaultSeam&) = delete;
  FaultSeam& operator=(const FaultSeam&) = delete;

  // Arms it again, counting from nought.
  void Arm(std::int64_t k, int code, unsigned ops = OpAll, std::int64_t times = 1);
  // Nothing fails or is counted any more; what was seen stays readable.
  void Disarm();

  // Matching operations seen since arming (whether or not the fault fired).
  std::int64_t Count() const { return m_count.load(); }
  bool Fired() const { return m_fired.load(); }
  int Code() const { return m_code.load(); }
  bool Armed() const { return m_armed.load(); }

  // Asked by the TestEnv before each operation of kind `op`: true when this
  // one must fail.
  bool Check(unsigned op);

 private:
  TestEnv& m_env;
  FaultSeam* m_before;
  std::atomic<bool> m_armed{false};
  std::atomic<bool> m_fired{false};
  std::atomic<std::int64_t> m_target{0};
  std::atomic<std::int64_t> m_times{1};
  std::atomic<std::int64_t> m_count{0};
  std::atomic<int> m_code{0};
  std::atomic<unsigned> m_ops{0};
};

}  // namespace svtest
