/*
 * Limits an open file to its owner, keeping errno even if that fails.
 */
#include <sys/stat.h>

#include <cerrno>

#include "platform/oru/fs_entry.h"

namespace oru::detail {

void RestrictToOwner(std::FILE* file) {
  const int saved = errno;
  if (file != nullptr) (void)::fchmod(::fileno(file), 0600);
  errno = saved;
}

}  // namespace oru::detail
