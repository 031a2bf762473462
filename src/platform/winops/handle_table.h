// The system handle table (NtQuerySystemInformation, class 16) in the layout
// a process of this build's pointer width receives:
//   32-bit: a 4-byte count, then 16-byte entries from offset 4;
//   64-bit: the count padded to 8 bytes, then 24-byte entries from offset 8
//           (each entry holds an object pointer).
// Of an entry only the owner's process id (32 bits at offset 0) and the
// handle value (16 bits at offset 6) are read. Reading one width's layout in
// a process of the other would pair owners with the wrong handle values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/winops/win_ops.h"

namespace winops::handle_table {

static_assert(sizeof(void*) == 4 || sizeof(void*) == 8, "a 32-bit or 64-bit build");

constexpr std::size_t kHeaderSize = sizeof(void*) == 8 ? 8 : 4;
constexpr std::size_t kEntrySize = sizeof(void*) == 8 ? 24 : 16;
constexpr std::size_t kPidOffset = 0;
constexpr std::size_t kValueOffset = 6;

inline std::size_t BytesFor(std::size_t entries) { return kHeaderSize + entries * kEntrySize; }

// The entries a table of `size` bytes holds: its count, but never more than
// fit, so a short or damaged answer is not read past its end.
inline std::size_t EntryCount(const void* table, std::size_t size) {
  if (size < kHeaderSize) return 0;
  std::uint32_t count = 0;
  std::memcpy(&count, table, sizeof count);
  const std::size_t fit = (size - kHeaderSize) / kEntrySize;
  return count < fit ? count : fit;
}

inline void ReadEntry(const void* table, std::size_t index, std::uint32_t& pid, Handle& value) {
  const unsigned char* entry = static_cast<const unsigned char*>(table) + kHeaderSize + index * kEntrySize;
  std::uint16_t raw = 0;
  std::memcpy(&pid, entry + kPidOffset, sizeof pid);
  std::memcpy(&raw, entry + kValueOffset, sizeof raw);
  value = raw;
}

// For tests that play the system: a table in the same layout.
inline void WriteCount(void* table, std::uint32_t count) { std::memcpy(table, &count, sizeof count); }
inline void WriteEntry(void* table, std::size_t index, std::uint32_t pid, Handle value) {
  unsigned char* entry = static_cast<unsigned char*>(table) + kHeaderSize + index * kEntrySize;
  const std::uint16_t raw = static_cast<std::uint16_t>(value);
  std::memcpy(entry + kPidOffset, &pid, sizeof pid);
  std::memcpy(entry + kValueOffset, &raw, sizeof raw);
}

}  // namespace winops::handle_table
