#include <cerrno>

#include "../oru_test_util.h"

namespace orutest {

bool IsWindows() { return false; }
int ErrNotFound() { return ENOENT; }
int ErrEndOfFile() { return ENODATA; }
int ErrAccessDenied() { return EACCES; }
int LastError() { return errno; }
void SetLastErrorTo(int code) { errno = code; }

}  // namespace orutest
