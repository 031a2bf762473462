// AVX2 Base64 coding, 24 bytes to 32 characters and back per step (Muła
// and Lemire, "Faster Base64 Encoding and Decoding Using AVX2
// Instructions", 2018). Compiled for every x86-64 build; run only where the processor has
// AVX2, which the build cannot assume.
#include "platform/oru/base64_wide.h"

#include <immintrin.h>

namespace {

// Each character's class by its high and its low four bits: a character is
// in the alphabet exactly when the two classes share no bit.
__attribute__((target("avx2"))) std::size_t DecodeAvx2(const unsigned char* in, std::size_t chunks,
                                                       unsigned char* out) {
  const __m256i lutLow =
      _mm256_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A,
                       0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
  const __m256i lutHigh =
      _mm256_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10,
                       0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
  // What to add to a character to get its six-bit value, by its high four
  // bits; "/" (which shares them with "+") is told apart by index 1.
  const __m256i lutShift = _mm256_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16, 19, 4, -65,
                                            -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m256i slash = _mm256_set1_epi8(0x2F);
  // Four six-bit values to three bytes: pairs joined, then pairs of pairs,
  // then each lane's twelve bytes packed to the front in memory order.
  const __m256i joinPairs = _mm256_set1_epi32(0x01400140);
  const __m256i joinQuads = _mm256_set1_epi32(0x00011000);
  const __m256i packLane = _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, 2, 1, 0, 6, 5, 4,
                                            10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
  const __m256i packLanes = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, -1, -1);

  std::size_t done = 0;
  for (; done < chunks; ++done, in += oru::detail::kWideChunkChars, out += oru::detail::kWideChunkBytes) {
    __m256i text = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
    // The shift keeps bits of the next byte above bit 3; the shuffles below
    // look only at bits 0 to 3 and 7, and bit 7 is masked off.
    const __m256i high = _mm256_and_si256(_mm256_srli_epi32(text, 4), slash);
    const __m256i low = _mm256_and_si256(text, slash);
    if (!_mm256_testz_si256(_mm256_shuffle_epi8(lutLow, low), _mm256_shuffle_epi8(lutHigh, high))) break;
    const __m256i isSlash = _mm256_cmpeq_epi8(text, slash);
    text = _mm256_add_epi8(text, _mm256_shuffle_epi8(lutShift, _mm256_add_epi8(isSlash, high)));
    const __m256i pairs = _mm256_maddubs_epi16(text, joinPairs);
    const __m256i quads = _mm256_madd_epi16(pairs, joinQuads);
    const __m256i packed = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(quads, packLane), packLanes);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), packed);
  }
  return done;
}

__attribute__((target("avx2"))) void EncodeAvx2(const unsigned char* in, std::size_t chunks, char* out) {
  // Each lane takes twelve bytes; every three go to a 32-bit word as bytes
  // 1, 0, 2, 1, so that each six-bit value can be moved into a byte of its
  // own by a multiply.
  const __m256i spread = _mm256_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10, 1, 0, 2, 1, 4, 3, 5, 4, 7,
                                          6, 8, 7, 10, 9, 11, 10);
  const __m256i maskOuter = _mm256_set1_epi32(0x0FC0FC00);
  const __m256i shiftOuter = _mm256_set1_epi32(0x04000040);
  const __m256i maskInner = _mm256_set1_epi32(0x003F03F0);
  const __m256i shiftInner = _mm256_set1_epi32(0x01000010);
  // What to add to a six-bit value for its character, by range: A-Z, a-z,
  // the ten digits, "+", "/".
  const __m256i lutOffset = _mm256_setr_epi8(65, 71, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -19, -16, 0, 0, 65, 71, -4,
                                             -4, -4, -4, -4, -4, -4, -4, -4, -4, -19, -16, 0, 0);
  const __m256i fiftyOne = _mm256_set1_epi8(51);
  const __m256i twentyFive = _mm256_set1_epi8(25);

  for (std::size_t i = 0; i < chunks; ++i, in += oru::detail::kWideChunkBytes, out += oru::detail::kWideChunkChars) {
    const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 12));
    const __m256i bytes =
        _mm256_shuffle_epi8(_mm256_inserti128_si256(_mm256_castsi128_si256(first), second, 1), spread);
    const __m256i outer = _mm256_mulhi_epu16(_mm256_and_si256(bytes, maskOuter), shiftOuter);
    const __m256i inner = _mm256_mullo_epi16(_mm256_and_si256(bytes, maskInner), shiftInner);
    const __m256i values = _mm256_or_si256(outer, inner);
    // Range 0 gives index 0; the others give one less than theirs, which
    // the comparison (-1 for values above 25) makes up.
    const __m256i index = _mm256_sub_epi8(_mm256_subs_epu8(values, fiftyOne), _mm256_cmpgt_epi8(values, twentyFive));
    const __m256i text = _mm256_add_epi8(values, _mm256_shuffle_epi8(lutOffset, index));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), text);
  }
}

bool HasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}

}  // namespace

std::size_t oru::detail::EncodeBase64Wide(const unsigned char* in, std::size_t chunks, char* out) {
  if (!HasAvx2()) return 0;
  EncodeAvx2(in, chunks, out);
  return chunks;
}

std::size_t oru::detail::DecodeBase64Wide(const unsigned char* in, std::size_t chunks, unsigned char* out) {
  return HasAvx2() ? DecodeAvx2(in, chunks, out) : 0;
}
