/*
 * Binds the shared error functions to errno, which belongs to the thread; later library calls may
 * overwrite it, so read it right after a failure.
 */
#include <cerrno>

#include "platform/oru/sys_error.h"

namespace oru::detail {

int LastSystemError() { return errno; }
void SetLastSystemError(int code) { errno = code; }

int ErrEndOfFile() { return ENODATA; }
int ErrBadHandle() { return EBADF; }
int ErrInvalidArg() { return EINVAL; }
int ErrDiskFull() { return ENOSPC; }
int ErrAlreadyExists() { return EEXIST; }
int ErrIsDirectory() { return EISDIR; }
int ErrAccessDenied() { return EACCES; }
int ErrNotFound() { return ENOENT; }

}  // namespace oru::detail
