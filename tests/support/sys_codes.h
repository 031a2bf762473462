// System error codes that tests make the fault seam raise, as this
// platform numbers them, the thread's last error, and texts that belong to
// the other platform.
#pragma once

namespace svtest {

extern const int kErrAccessDenied;  // ERROR_ACCESS_DENIED / EACCES
extern const int kErrDiskFull;      // ERROR_DISK_FULL / ENOSPC
extern const int kErrSharing;       // ERROR_SHARING_VIOLATION / EBUSY
extern const int kErrIo;            // ERROR_WRITE_FAULT / EIO

// GetLastError / errno.
int LastSystemError();
void SetLastSystemError(int code);

// A well-formed permission description of the other platform (a POSIX one
// on Windows, an SDDL one on Linux): what a store carried across would hold.
extern const char kForeignDescp[];

}  // namespace svtest
