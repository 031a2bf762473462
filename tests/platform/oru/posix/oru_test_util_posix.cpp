/*
 * Gives the shared tests the POSIX side of their helpers: the errno values they expect, access to
 * errno itself, and folder links made as symlinks.
 */
#include <unistd.h>

#include <cerrno>

#include "../oru_test_util.h"

namespace orutest {

bool IsWindows() { return false; }
int ErrNotFound() { return ENOENT; }
int ErrEndOfFile() { return ENODATA; }
int ErrAccessDenied() { return EACCES; }
int LastError() { return errno; }
void SetLastErrorTo(int code) { errno = code; }
bool MakeFolderLink(const std::string& target, const std::string& link) {
  return ::symlink(target.c_str(), link.c_str()) == 0;
}
bool RemoveFolderLink(const std::string& link) { return ::unlink(link.c_str()) == 0; }

}  // namespace orutest
