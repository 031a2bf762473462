/*
 * Binds the shared error functions to the Win32 last-error value, which belongs to the thread and
 * which later calls may overwrite. Directory and access errors share one code here, so callers
 * cannot tell them apart by number.
 */
#include "platform/windows_api.h"

#include "platform/oru/sys_error.h"

namespace oru::detail {

int LastSystemError() { return static_cast<int>(GetLastError()); }
void SetLastSystemError(int code) { SetLastError(static_cast<DWORD>(code)); }

int ErrEndOfFile() { return ERROR_HANDLE_EOF; }
int ErrBadHandle() { return ERROR_INVALID_HANDLE; }
int ErrInvalidArg() { return ERROR_INVALID_PARAMETER; }
int ErrDiskFull() { return ERROR_DISK_FULL; }
int ErrAlreadyExists() { return ERROR_ALREADY_EXISTS; }
// What CreateFile answers for a directory.
int ErrIsDirectory() { return ERROR_ACCESS_DENIED; }
int ErrAccessDenied() { return ERROR_ACCESS_DENIED; }
int ErrNotFound() { return ERROR_PATH_NOT_FOUND; }

}  // namespace oru::detail
