// A path fence for as long as the object lives: every platform operation
// that takes a path (opening, reading metadata, removing, renaming, mkdir,
// permission and attribute changes, directory enumeration, SQLite
// databases, the white list file) refuses a path outside its root before
// touching anything: it fails as if the system had denied access (EACCES
// on Linux, ERROR_ACCESS_DENIED on Windows). The fuzzers confine the
// module to their scratch agent this way, so that whatever path an input
// names, nothing else on the machine is read or changed.
//
// A path is inside when its absolute, lexically normal form (MakeAbsolute:
// "." and ".." resolved on the text, so no ".." climbs out) is the root or
// lies under it; on Windows the comparison ignores ASCII case. A symbolic
// link or junction inside the root that leads out is not seen through:
// nothing the fuzzers drive makes one, and resolving links would cost a
// system call per check. Another spelling of an inside path (an 8.3 short
// name, a \\?\ prefix) is refused, which errs on the safe side.
//
// It reaches the platform through the TestEnv it is given (by default the
// installed one). A fence raised while another lives replaces it until it
// goes.
#pragma once

#include <string>

#include "support/test_env.h"

namespace svtest {

class PathFence {
 public:
  // Confines the platform layer to `root` (made absolute now).
  explicit PathFence(const std::string& root, TestEnv& env = TestEnv::Installed());
  ~PathFence();
  PathFence(const PathFence&) = delete;
  PathFence& operator=(const PathFence&) = delete;

  // Whether an operation on `path` may go ahead. The empty path names no
  // file (the operation fails by itself) and is let through. The thread's
  // last error is left as it was.
  bool Allows(const std::string& path) const;
  // The platform's access-denied code.
  static int DeniedCode();

 private:
  TestEnv& m_env;
  std::string m_root;
  PathFence* m_before;
};

}  // namespace svtest
