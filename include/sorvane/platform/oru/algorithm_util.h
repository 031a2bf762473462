#pragma once

#include <cstddef>
#include <string>

#include "platform/export.h"

namespace oru {

class ORU_API CAlgorithmUtil {
 public:
  // MD5 of the file's content as 16 raw bytes, empty when the file cannot
  // be read. The file is streamed, never held whole; `bufferUnits` is the
  // read size in units of 64 KiB (clamped to 1..64).
  static std::string GetFileMD5_ss(const std::string& path, int bufferUnits);
  // MD5 of bytes in memory, 16 raw bytes.
  static std::string MD5(const std::string& bytes);
  // Two lowercase hexadecimal digits per byte.
  static std::string toHex(const std::string& bytes);
  // RFC 4648 Base64, standard alphabet, "=" padding, no line breaks.
  static std::string toBase64(const std::string& bytes);
  // The bytes of a Base64 text. A text that is not Base64 (a character
  // outside the alphabet, a length that is not a multiple of 4, padding
  // anywhere but at the end) gives an empty result.
  static std::string fromBase64(const std::string& text);
  // The same two codings on memory the caller owns, for coding many pieces
  // into one buffer. toBase64 writes exactly ((size + 2) / 3) * 4
  // characters and returns that count; fromBase64 writes at most
  // size / 4 * 3 bytes and returns their count, 0 for a text that is not
  // Base64 (whatever it wrote then is scratch).
  static std::size_t toBase64(const void* bytes, std::size_t size, char* out);
  static std::size_t fromBase64(const char* text, std::size_t size, char* out);
};

}  // namespace oru
