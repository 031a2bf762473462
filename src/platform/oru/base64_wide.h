// Base64 coded many characters per instruction, where the processor can.
// Which file implements it is chosen by the build for the processor; whether
// the processor running it can is asked once, at run time.
#pragma once

#include <cstddef>

namespace oru::detail {

// A chunk is 24 bytes and their 32 characters. Decoding a chunk stores
// kWideStoreBytes, of which the bytes after kWideChunkBytes are overwritten
// by the next chunk (or are scratch beyond it); encoding one reads
// kWideLoadBytes, of which it codes the first kWideChunkBytes.
constexpr std::size_t kWideChunkChars = 32;
constexpr std::size_t kWideChunkBytes = 24;
constexpr std::size_t kWideStoreBytes = 32;
constexpr std::size_t kWideLoadBytes = 28;

// Encodes up to `chunks` chunks of `in`, which must have
// (chunks - 1) * kWideChunkBytes + kWideLoadBytes readable bytes, to `out`.
// Returns how many it encoded: all, or none where the processor cannot.
std::size_t EncodeBase64Wide(const unsigned char* in, std::size_t chunks, char* out);

// Decodes up to `chunks` chunks of unpadded Base64 from `in` to `out`, which
// must have room for (chunks - 1) * kWideChunkBytes + kWideStoreBytes bytes.
// Returns how many it decoded: it stops before a chunk that holds a
// character outside the alphabet, and decodes none where the processor
// cannot. The portable decoder goes on from there, and finds the fault.
std::size_t DecodeBase64Wide(const unsigned char* in, std::size_t chunks, unsigned char* out);

}  // namespace oru::detail
