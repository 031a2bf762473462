// The tests' path fence of the platform layer. While it is confined to a
// root, every platform operation that takes a path (opening, reading
// metadata, removing, renaming, mkdir, permission and attribute changes,
// directory enumeration, SQLite databases, the white list file) refuses a
// path outside that root before touching anything: it fails as if the
// system had denied access (EACCES on Linux, ERROR_ACCESS_DENIED on
// Windows). The fuzzers confine the module to their scratch agent this way,
// so that whatever path an input names, nothing else on the machine is
// read or changed.
//
// A path is inside when its absolute, lexically normal form (MakeAbsolute:
// "." and ".." resolved on the text, so no ".." climbs out) is the root or
// lies under it; on Windows the comparison ignores ASCII case. A symbolic
// link or junction inside the root that leads out is not seen through:
// nothing the fuzzers drive makes one, and resolving links would cost a
// system call per check. Another spelling of an inside path (an 8.3 short
// name, a \\?\ prefix) is refused, which errs on the safe side.
//
// It reaches the platform through the tests' wrapper of the Env
// (hooked_file_system.h); confining installs that wrapper when no wrapper
// is installed yet.
#pragma once

#include <string>

namespace oru {

class CPathFence {
 public:
  // Confines the platform layer to `root` (made absolute now); replaces an
  // earlier root.
  static void Confine(const std::string& root);
  // Back to normal: every path allowed.
  static void Lift();
  static bool Confined();
  static bool Enabled();

  // Whether an operation on `path` may go ahead. The empty path names no
  // file (the operation fails by itself) and is let through. The thread's
  // last error is left as it was.
  static bool Allows(const std::string& path);
  // Asked by the tests' Env before an operation on `path`: true when the
  // fence refuses it; the thread's last error is then access denied.
  static bool Refuses(const std::string& path);
  // The platform's access-denied code.
  static int DeniedCode();
};

}  // namespace oru
