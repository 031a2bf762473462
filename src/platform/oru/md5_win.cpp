/*
 * Computes MD5 through CNG. The constructor opens the provider, asks how much working memory a
 * hash needs and creates the hash in it; good turns true only when all three succeed. Update and
 * Final do no hashing once it is false, so a failure at an early step ends in an empty digest.
 */
#include "platform/windows_api.h"

#include <bcrypt.h>

#include <vector>

#include "platform/oru/md5.h"

namespace oru::detail {

namespace {
bool Succeeded(NTSTATUS status) { return status >= 0; }
}  // namespace

struct Md5::State {
  BCRYPT_ALG_HANDLE alg = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  std::vector<UCHAR> object;  // the hash's working memory, owned by us
  bool good = false;
  // The hash goes before its provider, and while object still holds the hash's memory, since
  // members are destroyed after this body.
  ~State() {
    if (hash != nullptr) BCryptDestroyHash(hash);
    if (alg != nullptr) BCryptCloseAlgorithmProvider(alg, 0);
  }
};

Md5::Md5() : m_state(new State) {
  State& s = *m_state;
  if (!Succeeded(BCryptOpenAlgorithmProvider(&s.alg, BCRYPT_MD5_ALGORITHM, nullptr, 0))) {
    s.alg = nullptr;
    return;
  }
  DWORD objectLen = 0;
  ULONG got = 0;
  if (!Succeeded(BCryptGetProperty(s.alg, BCRYPT_OBJECT_LENGTH, reinterpret_cast<PUCHAR>(&objectLen), sizeof objectLen,
                                   &got, 0))) {
    return;
  }
  s.object.resize(objectLen);
  if (!Succeeded(BCryptCreateHash(s.alg, &s.hash, s.object.data(), objectLen, nullptr, 0, 0))) {
    s.hash = nullptr;
    return;
  }
  s.good = true;
}

Md5::~Md5() = default;

bool Md5::Update(const void* data, std::size_t size) {
  State& s = *m_state;
  const UCHAR* p = static_cast<const UCHAR*>(data);
  while (s.good && size > 0) {
    // CNG takes a 32-bit length, so larger input goes in pieces of 1 GiB: 2.5 GiB takes three
    // calls.
    const ULONG piece = size > 0x40000000u ? 0x40000000u : static_cast<ULONG>(size);
    // BCryptHashData does not write the input; its prototype is not const.
    if (!Succeeded(BCryptHashData(s.hash, const_cast<UCHAR*>(p), piece, 0))) s.good = false;
    p += piece;
    size -= piece;
  }
  return s.good;
}

std::string Md5::Final() {
  State& s = *m_state;
  if (!s.good) return std::string();
  s.good = false;
  UCHAR digest[16];
  if (!Succeeded(BCryptFinishHash(s.hash, digest, sizeof digest, 0))) return std::string();
  return std::string(reinterpret_cast<const char*>(digest), sizeof digest);
}

}  // namespace oru::detail
