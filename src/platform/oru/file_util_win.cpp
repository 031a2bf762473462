/*
 * Restricting to the owner does nothing here; the file stays unchanged.
 */
#include "platform/oru/fs_entry.h"

namespace oru::detail {

void RestrictToOwner(std::FILE*) {}

}  // namespace oru::detail
