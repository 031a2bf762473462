// Bytes from the system's random source (getrandom; BCryptGenRandom), for
// names that nobody can guess in advance.
#pragma once

#include <cstddef>

#include "platform/export.h"

namespace oru {

// False when the source could not deliver; the buffer is then not to be used.
ORU_API bool SystemRandomBytes(void* buffer, std::size_t size);

}  // namespace oru
