// Permission words (CFileCom's form) and Windows attributes: the write bits
// stand for the absence of the read-only attribute, and only the owner's
// (or user's) write bits decide it, group and other having no counterpart.
#pragma once

#include <cstdint>

namespace oru::detail {

inline std::uint32_t WordFromAttributes(std::uint32_t attributes) {
  constexpr std::uint32_t kReadBits = 0x4444;
  constexpr std::uint32_t kWriteBits = 0x2222;
  constexpr std::uint32_t kReadOnly = 0x1;  // FILE_ATTRIBUTE_READONLY
  return (attributes & kReadOnly) == 0 ? kReadBits | kWriteBits : kReadBits;
}

inline bool WordWantsReadOnly(std::uint32_t word) {
  constexpr std::uint32_t kOwnerWriteBits = 0x2200;
  return (word & kOwnerWriteBits) == 0;
}

}  // namespace oru::detail
