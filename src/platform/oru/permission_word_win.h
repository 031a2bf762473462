// Permission words (CFileCom's form) and Windows attributes: the write bits
// stand for the absence of the read-only attribute, and only the owner's
// (or user's) write bits decide it, group and other having no counterpart.
#pragma once

#include <cstdint>

namespace oru::detail {

constexpr std::uint32_t kAttributeReadOnly = 0x1;  // FILE_ATTRIBUTE_READONLY

inline std::uint32_t WordFromAttributes(std::uint32_t attributes) {
  constexpr std::uint32_t kReadBits = 0x4444;
  constexpr std::uint32_t kWriteBits = 0x2222;
  return (attributes & kAttributeReadOnly) == 0 ? kReadBits | kWriteBits : kReadBits;
}

inline bool WordWantsReadOnly(std::uint32_t word) {
  constexpr std::uint32_t kOwnerWriteBits = 0x2200;
  return (word & kOwnerWriteBits) == 0;
}

// Only these may be handed back when attributes are set (archive, hidden,
// not content indexed, offline, system, temporary, read-only); NORMAL is
// valid only alone, and is what is left when nothing else is.
inline std::uint32_t SettableAttributes(std::uint32_t attributes) {
  constexpr std::uint32_t kSettable = 0x20 | 0x2 | 0x2000 | 0x1000 | 0x4 | 0x100 | kAttributeReadOnly;
  constexpr std::uint32_t kNormal = 0x80;
  const std::uint32_t kept = attributes & kSettable;
  return kept == 0 ? kNormal : kept;
}

// The attributes that give an entry which has `attributes` the read-only
// state `word` asks for; false when it has that state already.
inline bool AttributesForWord(std::uint32_t attributes, std::uint32_t word, std::uint32_t& wanted) {
  const bool readOnly = (attributes & kAttributeReadOnly) != 0;
  const bool wantReadOnly = WordWantsReadOnly(word);
  if (readOnly == wantReadOnly) return false;
  wanted = SettableAttributes(wantReadOnly ? attributes | kAttributeReadOnly : attributes & ~kAttributeReadOnly);
  return true;
}

}  // namespace oru::detail
