#include "platform/oru/algorithm_util.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "platform/oru/base64_wide.h"
#include "platform/oru/file_com.h"
#include "platform/oru/md5.h"
#include "platform/oru/sys_error.h"

namespace oru {

namespace {

constexpr std::uint32_t kBufferUnit = 64 * 1024;

constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::uint8_t kNotBase64 = 0xFF;

constexpr std::array<std::uint8_t, 256> MakeReverseTable() {
  std::array<std::uint8_t, 256> table{};
  for (auto& v : table) v = kNotBase64;
  for (std::uint8_t i = 0; i < 64; ++i) table[static_cast<unsigned char>(kBase64Alphabet[i])] = i;
  return table;
}

constexpr std::array<std::uint8_t, 256> kBase64Reverse = MakeReverseTable();

// The two characters of every 12-bit value: the encoder looks up two
// characters at a time.
struct CharPairs {
  char pair[4096][2];
};

constexpr CharPairs MakeCharPairs() {
  CharPairs table{};
  for (int v = 0; v < 4096; ++v) {
    table.pair[v][0] = kBase64Alphabet[v >> 6];
    table.pair[v][1] = kBase64Alphabet[v & 63];
  }
  return table;
}

constexpr CharPairs kCharPairs = MakeCharPairs();

// What a character contributes to the three bytes of its group, for each
// of its four places, already in the order of the bytes in memory (first
// byte lowest): a group is the OR of four entries, and two groups side by
// side are six output bytes. A character outside the alphabet sets bit 31,
// which survives the OR.
constexpr std::uint32_t kNotBase64Bit = 0x80000000u;

struct PlacedValues {
  std::uint32_t at[4][256];
};

constexpr std::uint32_t Placed(int place, std::uint32_t v) {
  switch (place) {
    case 0:
      return v << 2;  // byte 0, high six bits
    case 1:
      return (v >> 4) | ((v & 0x0F) << 12);  // byte 0 low two, byte 1 high four
    case 2:
      return ((v >> 2) << 8) | ((v & 0x03) << 22);  // byte 1 low four, byte 2 high two
    default:
      return v << 16;  // byte 2, low six bits
  }
}

constexpr PlacedValues MakePlacedValues() {
  PlacedValues table{};
  for (int place = 0; place < 4; ++place) {
    for (int c = 0; c < 256; ++c) {
      const std::uint8_t v = kBase64Reverse[c];
      table.at[place][c] = v == kNotBase64 ? kNotBase64Bit : Placed(place, v);
    }
  }
  return table;
}

constexpr PlacedValues kPlaced = MakePlacedValues();

inline void PutPair(char* o, std::uint64_t v12) { std::memcpy(o, kCharPairs.pair[v12 & 0xFFF], 2); }

// Words read and written as bytes in a fixed order, whatever the machine's
// own: whether it keeps the lowest byte first is a constant the compiler
// folds, so each is one load or store (and a byte swap where needed).
inline bool LittleEndian() {
  const std::uint16_t one = 1;
  unsigned char first = 0;
  std::memcpy(&first, &one, 1);
  return first == 1;
}

// Eight bytes, the first one highest.
inline std::uint64_t LoadBig64(const unsigned char* p) {
  std::uint64_t v = 0;
  std::memcpy(&v, p, 8);
  return LittleEndian() ? __builtin_bswap64(v) : v;
}

// Eight bytes, the lowest one first.
inline void StoreLittle64(unsigned char* p, std::uint64_t v) {
  if (!LittleEndian()) v = __builtin_bswap64(v);
  std::memcpy(p, &v, 8);
}

inline std::uint32_t GroupValue(const unsigned char* in) {
  return kPlaced.at[0][in[0]] | kPlaced.at[1][in[1]] | kPlaced.at[2][in[2]] | kPlaced.at[3][in[3]];
}

}  // namespace

std::string CAlgorithmUtil::GetFileMD5_ss(const std::string& path, int bufferUnits) {
  try {
    if (bufferUnits < 1) bufferUnits = 1;
    if (bufferUnits > 64) bufferUnits = 64;
    const std::uint32_t chunk = static_cast<std::uint32_t>(bufferUnits) * kBufferUnit;

    CFileCom file(path);
    if (!file.open(FileComReadOnly)) return std::string();
    std::vector<char> buffer(chunk);
    detail::Md5 md5;
    for (;;) {
      std::uint32_t done = 0;
      const bool full = file.read(buffer.data(), chunk, done);
      if (!md5.Update(buffer.data(), done)) return std::string();
      if (full) continue;
      // A short read is the end only when the file said so; anything else
      // is an error that must not yield the digest of a truncated file.
      if (file.getError() != detail::ErrEndOfFile()) return std::string();
      break;
    }
    return md5.Final();
  } catch (const std::bad_alloc&) {
    return std::string();
  }
}

std::string CAlgorithmUtil::MD5(const std::string& bytes) {
  detail::Md5 md5;
  if (!md5.Update(bytes.data(), bytes.size())) return std::string();
  return md5.Final();
}

std::string CAlgorithmUtil::toHex(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(bytes.size() * 2, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const unsigned char b = static_cast<unsigned char>(bytes[i]);
    out[2 * i] = kDigits[b >> 4];
    out[2 * i + 1] = kDigits[b & 0x0F];
  }
  return out;
}

std::string CAlgorithmUtil::toBase64(const std::string& bytes) {
  std::string out(((bytes.size() + 2) / 3) * 4, '\0');
  if (!out.empty()) toBase64(bytes.data(), bytes.size(), &out[0]);
  return out;
}

std::size_t CAlgorithmUtil::toBase64(const void* bytes, std::size_t n, char* o) {
  const unsigned char* in = static_cast<const unsigned char*>(bytes);
  const std::size_t length = ((n + 2) / 3) * 4;
  std::size_t i = 0;
  // Where the processor can, most of the bytes go in chunks of 24 first;
  // each chunk reads 28.
  const std::size_t chunks =
      n >= detail::kWideLoadBytes ? (n - detail::kWideLoadBytes) / detail::kWideChunkBytes + 1 : 0;
  const std::size_t wide = detail::EncodeBase64Wide(in, chunks, o);
  i += wide * detail::kWideChunkBytes;
  o += wide * detail::kWideChunkChars;
  // Six bytes become eight characters per step, read as one big-endian
  // word of which the last two bytes are not used yet (so the step needs
  // eight readable bytes).
  for (; i + 8 <= n; i += 6, o += 8) {
    const std::uint64_t v = LoadBig64(in + i);
    PutPair(o, v >> 52);
    PutPair(o + 2, v >> 40);
    PutPair(o + 4, v >> 28);
    PutPair(o + 6, v >> 16);
  }
  for (; i + 3 <= n; i += 3, o += 4) {
    const std::uint32_t v = (std::uint32_t{in[i]} << 16) | (std::uint32_t{in[i + 1]} << 8) | in[i + 2];
    PutPair(o, v >> 12);
    PutPair(o + 2, v);
  }
  // The tail is padded.
  const std::size_t rest = n - i;
  if (rest > 0) {
    std::uint32_t v = std::uint32_t{in[i]} << 16;
    if (rest == 2) v |= std::uint32_t{in[i + 1]} << 8;
    o[0] = kBase64Alphabet[(v >> 18) & 63];
    o[1] = kBase64Alphabet[(v >> 12) & 63];
    o[2] = rest == 2 ? kBase64Alphabet[(v >> 6) & 63] : '=';
    o[3] = '=';
  }
  return length;
}

std::string CAlgorithmUtil::fromBase64(const std::string& text) {
  std::string out(text.size() / 4 * 3, '\0');
  out.resize(fromBase64(text.data(), text.size(), out.empty() ? nullptr : &out[0]));
  return out;
}

std::size_t CAlgorithmUtil::fromBase64(const char* text, std::size_t n, char* out) {
  if (n == 0 || n % 4 != 0) return 0;
  std::size_t pad = 0;
  if (text[n - 1] == '=') pad = text[n - 2] == '=' ? 2 : 1;

  const std::size_t outSize = (n / 4) * 3 - pad;
  const unsigned char* in = reinterpret_cast<const unsigned char*>(text);
  unsigned char* o = reinterpret_cast<unsigned char*>(out);
  const std::size_t fullEnd = pad > 0 ? n - 4 : n;
  // Four characters become three bytes per group; any character outside the
  // alphabet (an early "=" among them) shows as bit 31 of the group. Two
  // groups at a time make six bytes, stored as one eight-byte word whose
  // last two bytes the next step overwrites, so step k (characters 8k to
  // 8k+7) needs bytes 6k to 6k+7 of the result.
  const std::size_t steps = std::min(fullEnd / 8, outSize >= 8 ? (outSize - 8) / 6 + 1 : 0);
  const unsigned char* const stepsEnd = in + steps * 8;
  // Where the processor can, most of the text goes in chunks of 32
  // characters first; each chunk's store needs 32 bytes of the result.
  const std::size_t chunks = std::min(
      fullEnd / detail::kWideChunkChars,
      outSize >= detail::kWideStoreBytes ? (outSize - detail::kWideStoreBytes) / detail::kWideChunkBytes + 1 : 0);
  const std::size_t wide = detail::DecodeBase64Wide(in, chunks, o);
  in += wide * detail::kWideChunkChars;
  o += wide * detail::kWideChunkBytes;
  for (; in < stepsEnd; in += 8, o += 6) {
    const std::uint32_t a = GroupValue(in);
    const std::uint32_t b = GroupValue(in + 4);
    if ((a | b) & kNotBase64Bit) return 0;
    StoreLittle64(o, std::uint64_t{a} | (std::uint64_t{b} << 24));
  }
  const unsigned char* const fullGroupsEnd = reinterpret_cast<const unsigned char*>(text) + fullEnd;
  for (; in < fullGroupsEnd; in += 4, o += 3) {
    const std::uint32_t v = GroupValue(in);
    if (v & kNotBase64Bit) return 0;
    o[0] = static_cast<unsigned char>(v);
    o[1] = static_cast<unsigned char>(v >> 8);
    o[2] = static_cast<unsigned char>(v >> 16);
  }
  if (pad > 0) {
    const std::uint8_t a = kBase64Reverse[in[0]];
    const std::uint8_t b = kBase64Reverse[in[1]];
    const std::uint8_t c = pad == 1 ? kBase64Reverse[in[2]] : 0;
    if ((a | b | c) & 0x80) return 0;
    const std::uint32_t v = (std::uint32_t{a} << 18) | (std::uint32_t{b} << 12) | (std::uint32_t{c} << 6);
    o[0] = static_cast<unsigned char>(v >> 16);
    if (pad == 1) o[1] = static_cast<unsigned char>(v >> 8);
  }
  return outSize;
}

}  // namespace oru
