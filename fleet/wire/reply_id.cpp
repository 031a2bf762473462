/*
 * Derives a secret from the bytes of a key file and uses it to tag message ids. FromKeyFile reads
 * the file and FromKeyBytes hashes a label and the bytes with SHA-256; MessageId then appends a
 * shortened HMAC-SHA256 to the readable part. Any change to the file's bytes, even in white space,
 * changes the tags.
 */
#include "wire/reply_id.h"

#include <openssl/evp.h>

#include "wire/file_io.h"

namespace sorvane::fleet::wire {

namespace {

constexpr std::size_t kTagBytes = 16;

std::string Hex(const unsigned char* bytes, std::size_t n) {
  static const char kDigits[] = "0123456789abcdef";
  std::string s;
  for (std::size_t i = 0; i < n; ++i) {
    s += kDigits[bytes[i] >> 4];
    s += kDigits[bytes[i] & 15];
  }
  return s;
}

}  // namespace

ReplyIdKey ReplyIdKey::FromKeyBytes(std::string_view key_file_bytes) {
  // Its own label, so that the derived key serves this purpose only.
  const std::string input = "sorvane-reply-id-1\n" + std::string(key_file_bytes);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(input.data(), input.size(), digest, &len, EVP_sha256(), nullptr);
  return ReplyIdKey(std::string(reinterpret_cast<char*>(digest), len));
}

Result<ReplyIdKey> ReplyIdKey::FromKeyFile(const std::string& path) {
  Result<std::string> bytes = ReadSmallFile(path);
  if (!bytes) return Error{bytes.error()};
  // With no bytes, the key would come from the label alone and be the same for every agent.
  if (bytes->empty()) return Error{path + ": empty"};
  return FromKeyBytes(bytes.value());
}

std::string ReplyIdKey::MessageId(std::string_view command_id, std::uint64_t k) const {
  // For web-1.42 and 3 the tagged text is web-1.42/3; the first 16 of the 32 HMAC bytes follow as
  // 32 hex digits.
  const std::string base = std::string(command_id) + "/" + std::to_string(k);
  unsigned char mac[EVP_MAX_MD_SIZE];
  std::size_t len = 0;
  EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA256", nullptr, key_.data(), key_.size(),
            reinterpret_cast<const unsigned char*>(base.data()), base.size(), mac, sizeof mac, &len);
  return base + "/" + Hex(mac, len < kTagBytes ? len : kTagBytes);
}

}  // namespace sorvane::fleet::wire
