/*
 * Binds the shared error names to Win32 codes and the last-error pair to the thread's value,
 * casting between DWORD and int.
 */
#include "platform/windows_api.h"
#include "support/sys_codes.h"

namespace svtest {

const int kErrAccessDenied = ERROR_ACCESS_DENIED;
const int kErrDiskFull = ERROR_DISK_FULL;
const int kErrSharing = ERROR_SHARING_VIOLATION;
const int kErrIo = ERROR_WRITE_FAULT;

int LastSystemError() { return static_cast<int>(GetLastError()); }
void SetLastSystemError(int code) { SetLastError(static_cast<DWORD>(code)); }

const char kForeignDescp[] = "posix:mode=0644;uid=0;gid=0";

}  // namespace svtest
