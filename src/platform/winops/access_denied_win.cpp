/*
 * Sorts Windows error codes; here a file held by another means exactly a sharing or lock
 * violation.
 */
#include "platform/windows_api.h"
#include "platform/winops/win_ops.h"

namespace winops {

bool IsAccessDenied(int code) { return code == ERROR_ACCESS_DENIED; }
bool IsSharingViolation(int code) { return code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION; }
bool IsHeldByAnother(int code) { return IsSharingViolation(code); }

}  // namespace winops
