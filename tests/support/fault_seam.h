// The tests' fault seam. When armed, the k-th operation of the selected
// kinds (counting from 1 after Arm) fails as if the system had refused it
// with `code`: the operation returns its failure value and the thread's
// last error (GetLastError on Windows, errno on Linux) is `code`. An armed
// fault fires once unless armed for a run of operations. Storage tests use
// it to fail every step of an operation in turn.
//
// It reaches the platform through the tests' wrapper of the Env
// (hooked_file_system.h), which asks Check before each operation; arming
// installs that wrapper when no wrapper is installed yet.
#pragma once

#include <cstdint>

namespace oru {

class CFaultSeam {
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
  static void Arm(std::int64_t k, int code, unsigned ops = OpAll, std::int64_t times = 1);
  static void Disarm();
  // Matching operations seen since Arm (whether or not the fault fired).
  static std::int64_t Count();
  static bool Fired();
  // Whether the seam can fire in this build (it can wherever tests build).
  static bool Enabled();

  // Asked before each operation of kind `op`. True when this operation
  // must fail; the thread's last error is then set.
  static bool Check(Op op);
  // The code of the armed fault, for layers that report their own codes.
  static int Code();
};

}  // namespace oru
