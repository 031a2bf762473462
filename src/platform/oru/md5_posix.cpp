/*
 * Runs an MD5 digest through an OpenSSL EVP context, with one flag, good, carrying a failure from
 * the constructor or Update on to Final.
 */
#include <openssl/evp.h>

#include "platform/oru/md5.h"

namespace oru::detail {

struct Md5::State {
  EVP_MD_CTX* ctx = nullptr;
  bool good = false;
  ~State() {
    if (ctx != nullptr) EVP_MD_CTX_free(ctx);
  }
};

Md5::Md5() : m_state(new State) {
  m_state->ctx = EVP_MD_CTX_new();
  m_state->good = m_state->ctx != nullptr && EVP_DigestInit_ex(m_state->ctx, EVP_md5(), nullptr) == 1;
}

Md5::~Md5() = default;

bool Md5::Update(const void* data, std::size_t size) {
  if (!m_state->good) return false;
  if (size > 0 && EVP_DigestUpdate(m_state->ctx, data, size) != 1) m_state->good = false;
  return m_state->good;
}

std::string Md5::Final() {
  if (!m_state->good) return std::string();
  // Cleared before finishing, so a second Final gives an empty string and a later Update returns
  // false, neither touching the finished context.
  m_state->good = false;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_DigestFinal_ex(m_state->ctx, digest, &len) != 1 || len != 16) return std::string();
  return std::string(reinterpret_cast<const char*>(digest), len);
}

}  // namespace oru::detail
