// The thread's last system error (GetLastError on Windows, errno on Linux)
// and the few codes the library reports itself, so that shared code can
// speak in the platform's own numbers.
#pragma once

namespace oru::detail {

int LastSystemError();
void SetLastSystemError(int code);

int ErrEndOfFile();      // ERROR_HANDLE_EOF / ENODATA
int ErrBadHandle();      // ERROR_INVALID_HANDLE / EBADF
int ErrInvalidArg();     // ERROR_INVALID_PARAMETER / EINVAL
int ErrDiskFull();       // ERROR_DISK_FULL / ENOSPC
int ErrAlreadyExists();  // ERROR_ALREADY_EXISTS / EEXIST
int ErrIsDirectory();    // ERROR_ACCESS_DENIED / EISDIR
int ErrAccessDenied();   // ERROR_ACCESS_DENIED / EACCES
int ErrNotFound();       // ERROR_PATH_NOT_FOUND / ENOENT

// A failure the library reports itself: `code` becomes the thread's last
// error too, and is returned for the object's own record.
inline int Fail(int code) {
  SetLastSystemError(code);
  return code;
}

}  // namespace oru::detail
