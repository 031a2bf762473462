/*
 * Binds the shared error names to errno values, and the last-error pair to the calling thread's
 * errno.
 */
#include <cerrno>

#include "support/sys_codes.h"

namespace svtest {

const int kErrAccessDenied = EACCES;
const int kErrDiskFull = ENOSPC;
const int kErrSharing = EBUSY;
const int kErrIo = EIO;

int LastSystemError() { return errno; }
void SetLastSystemError(int code) { errno = code; }

const char kForeignDescp[] = "O:BAG:BAD:P(A;;FA;;;SY)(A;;FA;;;BA)";

}  // namespace svtest
