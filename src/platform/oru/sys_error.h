// The thread's last system error (GetLastError on Windows, errno on Linux)
// and the few codes the library reports itself, so that shared code can
// speak in the platform's own numbers.
#pragma once

#include <string>

#include "platform/oru/fault_seam.h"
#include "platform/oru/path_fence.h"

namespace oru::detail {

int LastSystemError();
void SetLastSystemError(int code);

int ErrEndOfFile();     // ERROR_HANDLE_EOF / ENODATA
int ErrBadHandle();     // ERROR_INVALID_HANDLE / EBADF
int ErrInvalidArg();    // ERROR_INVALID_PARAMETER / EINVAL
int ErrDiskFull();      // ERROR_DISK_FULL / ENOSPC
int ErrAlreadyExists(); // ERROR_ALREADY_EXISTS / EEXIST
int ErrIsDirectory();   // ERROR_ACCESS_DENIED / EISDIR
int ErrAccessDenied();  // ERROR_ACCESS_DENIED / EACCES

// A failure the library reports itself: `code` becomes the thread's last
// error too, and is returned for the object's own record.
inline int Fail(int code) {
  SetLastSystemError(code);
  return code;
}

// True when the seam wants this operation to fail; `err` is then the code
// it left as the thread's last error.
inline bool Injected(CFaultSeam::Op op, int& err) {
  if (!CFaultSeam::Check(op)) return false;
  err = LastSystemError();
  return true;
}

// True when the path fence refuses an operation on `path`; `err` is then
// the access-denied code it left as the thread's last error.
inline bool Fenced(const std::string& path, int& err) {
  if (!CPathFence::Refuses(path)) return false;
  err = LastSystemError();
  return true;
}

}  // namespace oru::detail
