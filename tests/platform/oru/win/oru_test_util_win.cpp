#include "platform/windows_api.h"

#include "../oru_test_util.h"

namespace orutest {

bool IsWindows() { return true; }
int ErrNotFound() { return ERROR_FILE_NOT_FOUND; }
int ErrEndOfFile() { return ERROR_HANDLE_EOF; }
int ErrAccessDenied() { return ERROR_ACCESS_DENIED; }
int LastError() { return static_cast<int>(GetLastError()); }
void SetLastErrorTo(int code) { SetLastError(static_cast<DWORD>(code)); }

}  // namespace orutest
