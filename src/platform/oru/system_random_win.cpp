/*
 * Fills a buffer from the system's preferred generator, in parts of at most 0x10000000 bytes
 * because a size_t may exceed the ULONG length.
 */
#include "platform/windows_api.h"

#include <bcrypt.h>

#include "platform/oru/system_random.h"

namespace oru {

bool SystemRandomBytes(void* buffer, std::size_t size) {
  unsigned char* at = static_cast<unsigned char*>(buffer);
  while (size > 0) {
    const ULONG part = size > 0x10000000u ? 0x10000000u : static_cast<ULONG>(size);
    if (BCryptGenRandom(nullptr, at, part, BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0) return false;
    at += part;
    size -= part;
  }
  return true;
}

}  // namespace oru
