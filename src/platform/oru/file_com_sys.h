// The system calls under CFileCom, one set in each platform's file, so that
// file_com.cpp keeps what every platform does the same way: ownership of the
// handle, the exact-count transfer loops and the error bookkeeping.
#pragma once

#include <cstdint>

namespace oru::detail {

// No open file: INVALID_HANDLE_VALUE on Windows, no descriptor on Linux.
constexpr std::intptr_t kClosedFile = -1;

// One system read or write of at most `want` bytes; `got` is what moved (0
// at the end of the file or when nothing could be written). False leaves the
// platform's code as the thread's last error.
bool ReadSome(std::intptr_t file, char* buffer, std::uint32_t want, std::uint32_t& got);
bool WriteSome(std::intptr_t file, const char* buffer, std::uint32_t want, std::uint32_t& got);

// Forces what was written onto stable storage; false as above.
bool SyncFile(std::intptr_t file);
// Starts writing the file's written data to the disk without waiting; a
// hint, where the platform has one.
void StartWriteback(std::intptr_t file);

}  // namespace oru::detail
