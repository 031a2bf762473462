#include "platform/oru/algorithm_util.h"

#include <array>
#include <cstdint>
#include <new>
#include <vector>

#include "platform/oru/file_com.h"
#include "platform/oru/md5.h"
#include "platform/oru/sys_error.h"

namespace oru {

namespace {

constexpr std::uint32_t kBufferUnit = 64 * 1024;

constexpr char kBase64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::uint8_t kNotBase64 = 0xFF;

constexpr std::array<std::uint8_t, 256> MakeReverseTable() {
  std::array<std::uint8_t, 256> table{};
  for (auto& v : table) v = kNotBase64;
  for (std::uint8_t i = 0; i < 64; ++i) table[static_cast<unsigned char>(kBase64Alphabet[i])] = i;
  return table;
}

constexpr std::array<std::uint8_t, 256> kBase64Reverse = MakeReverseTable();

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
  const std::size_t n = bytes.size();
  std::string out(((n + 2) / 3) * 4, '\0');
  const unsigned char* in = reinterpret_cast<const unsigned char*>(bytes.data());
  char* o = &out[0];
  std::size_t i = 0;
  // Three bytes become four characters per step; the tail is padded.
  for (; i + 3 <= n; i += 3, o += 4) {
    const std::uint32_t v = (std::uint32_t{in[i]} << 16) | (std::uint32_t{in[i + 1]} << 8) | in[i + 2];
    o[0] = kBase64Alphabet[(v >> 18) & 63];
    o[1] = kBase64Alphabet[(v >> 12) & 63];
    o[2] = kBase64Alphabet[(v >> 6) & 63];
    o[3] = kBase64Alphabet[v & 63];
  }
  const std::size_t rest = n - i;
  if (rest > 0) {
    std::uint32_t v = std::uint32_t{in[i]} << 16;
    if (rest == 2) v |= std::uint32_t{in[i + 1]} << 8;
    o[0] = kBase64Alphabet[(v >> 18) & 63];
    o[1] = kBase64Alphabet[(v >> 12) & 63];
    o[2] = rest == 2 ? kBase64Alphabet[(v >> 6) & 63] : '=';
    o[3] = '=';
  }
  return out;
}

std::string CAlgorithmUtil::fromBase64(const std::string& text) {
  const std::size_t n = text.size();
  if (n == 0 || n % 4 != 0) return std::string();
  std::size_t pad = 0;
  if (text[n - 1] == '=') pad = text[n - 2] == '=' ? 2 : 1;

  std::string out((n / 4) * 3 - pad, '\0');
  const unsigned char* in = reinterpret_cast<const unsigned char*>(text.data());
  char* o = &out[0];
  const std::size_t fullEnd = pad > 0 ? n - 4 : n;
  // Four characters become three bytes per step; any character outside the
  // alphabet (an early "=" among them) shows as a set high bit in the OR.
  for (std::size_t i = 0; i < fullEnd; i += 4, o += 3) {
    const std::uint8_t a = kBase64Reverse[in[i]];
    const std::uint8_t b = kBase64Reverse[in[i + 1]];
    const std::uint8_t c = kBase64Reverse[in[i + 2]];
    const std::uint8_t d = kBase64Reverse[in[i + 3]];
    if ((a | b | c | d) & 0x80) return std::string();
    const std::uint32_t v = (std::uint32_t{a} << 18) | (std::uint32_t{b} << 12) | (std::uint32_t{c} << 6) | d;
    o[0] = static_cast<char>(v >> 16);
    o[1] = static_cast<char>(v >> 8);
    o[2] = static_cast<char>(v);
  }
  if (pad > 0) {
    const std::size_t i = n - 4;
    const std::uint8_t a = kBase64Reverse[in[i]];
    const std::uint8_t b = kBase64Reverse[in[i + 1]];
    const std::uint8_t c = pad == 1 ? kBase64Reverse[in[i + 2]] : 0;
    if ((a | b | c) & 0x80) return std::string();
    const std::uint32_t v = (std::uint32_t{a} << 18) | (std::uint32_t{b} << 12) | (std::uint32_t{c} << 6);
    o[0] = static_cast<char>(v >> 16);
    if (pad == 1) o[1] = static_cast<char>(v >> 8);
  }
  return out;
}

}  // namespace oru
