// The stored form of a quarantined file, and the choice of a stored copy's
// name.
//
// A stored file is the source cut into blocks of 8192 bytes, each block
// Base64-encoded on its own and the encodings written back to back. A full
// block encodes to 10924 characters ending in "=", so the stored file is
// decoded block by block, never as one Base64 text.
#pragma once

#include <cstdint>
#include <string>

#include "platform/export.h"
#include "platform/oru/file_system.h"
#include "platform/oru/status.h"

namespace oru::detail {
class Md5;
}

namespace sv_files {

// One block's coding (or a whole text's, for callers with one block).
SORVANE_API std::string EncodeBlock(const std::string& data);
// Not validated: whatever the codec makes of a damaged text.
SORVANE_API std::string DecodeBlock(const std::string& text);

// `size` bytes of `in` from its start, coded and appended to `out`;
// flushing it is the caller's, who may have more to change on the file
// first. `plain`, when given, is fed the plain bytes (those read when
// encoding, those written when decoding). Without `out` (an empty handle)
// nothing is written: the pass only feeds `plain`, to check what a stored
// copy stands for.
SORVANE_API oru::Status TransferCoded(const oru::CFsHandle& in, std::int64_t size, const oru::CFsHandle& out,
                                      bool encode, oru::detail::Md5* plain);

// The same between two paths: `dest` is replaced by a new file, flushed
// with its folder.
SORVANE_API oru::Status CodeFileToFile(const std::string& src, const std::string& dest, bool encode);

// A free name of 32 characters for a stored copy in `dir`, drawn from the
// time, the thread and `seedText`; empty when 25 draws found none.
SORVANE_API std::string RandomStoredName(const std::string& dir, const std::string& seedText);
// The same in the folder held by `dir`.
SORVANE_API std::string RandomStoredName(const oru::CFsHandle& dir, const std::string& seedText);

}  // namespace sv_files
