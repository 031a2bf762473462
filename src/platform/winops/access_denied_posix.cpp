/*
 * Sorts errno values passed in by the caller into denied access and files held elsewhere.
 */
#include <cerrno>

#include "platform/winops/win_ops.h"

namespace winops {

bool IsAccessDenied(int code) { return code == EACCES || code == EPERM; }
bool IsSharingViolation(int) { return false; }
bool IsHeldByAnother(int code) { return code == EAGAIN || code == EBUSY || code == ETXTBSY; }

}  // namespace winops
