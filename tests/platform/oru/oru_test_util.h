// Small helpers shared by the oru tests: platform facts the expectations
// depend on, and the thread's last error as the library leaves it. The
// definitions are in posix/ and win/.
#pragma once

#include <string>

namespace orutest {

bool IsWindows();
int ErrNotFound();    // ERROR_FILE_NOT_FOUND / ENOENT
int ErrEndOfFile();   // ERROR_HANDLE_EOF / ENODATA
int ErrAccessDenied();  // ERROR_ACCESS_DENIED / EACCES
int LastError();      // GetLastError / errno
void SetLastErrorTo(int code);

// The library's absolute paths use the platform separator; fixtures are
// written with '/'.
inline std::string Native(std::string path) {
  if (IsWindows()) {
    for (char& c : path) {
      if (c == '/') c = '\\';
    }
  }
  return path;
}

}  // namespace orutest
