/*
 * Converts between bytes and Base64 text with OpenSSL's block functions, trimming the decoder's
 * output and encoding it again to prove that the text was canonical.
 */
#include "wire/base64.h"

#include <openssl/evp.h>

namespace sorvane::fleet::wire {

std::string Base64Encode(std::string_view bytes) {
  // Four characters for each started group of three bytes: 4 bytes give 8. The NUL that
  // EVP_EncodeBlock appends lands on the string's own terminator.
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::optional<std::string> Base64Decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out(text.size() / 4 * 3, '\0');
  // EVP_DecodeBlock skips blanks and counts padding as zero bytes.
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0) return std::nullopt;
  // TQ== decodes to 3 bytes, of which 2 are padding, leaving 1. TR== gives that same byte but
  // encodes back to TQ==, so it is refused.
  std::size_t pad = 0;
  if (!text.empty() && text.back() == '=') ++pad;
  if (text.size() > 1 && text[text.size() - 2] == '=') ++pad;
  out.resize(static_cast<std::size_t>(n) - pad);
  // Blanks, misplaced padding or stray bits: not the canonical form.
  if (Base64Encode(out) != text) return std::nullopt;
  return out;
}

}  // namespace sorvane::fleet::wire
