// Permission words (CFileCom's form) and Linux modes: the owner and user
// groups both stand for the file's owner.
#pragma once

#include <sys/types.h>

#include <cstdint>

namespace oru::detail {

inline std::uint32_t WordFromMode(mode_t mode) {
  const std::uint32_t owner = (mode >> 6) & 7u;
  const std::uint32_t group = (mode >> 3) & 7u;
  const std::uint32_t other = mode & 7u;
  return (owner << 12) | (owner << 8) | (group << 4) | other;
}

inline mode_t ModeFromWord(std::uint32_t word) {
  const mode_t owner = (word >> 12) & 7u;
  const mode_t group = (word >> 4) & 7u;
  const mode_t other = word & 7u;
  return static_cast<mode_t>((owner << 6) | (group << 3) | other);
}

}  // namespace oru::detail
