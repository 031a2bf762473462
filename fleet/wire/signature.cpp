/*
 * Signs and verifies commands with Ed25519 and loads or makes the keys. Signer and verifier both
 * build their input with CommandSignedBytes, so a signature covers the agent, the sequence and the
 * body together. CheckCommand is the receiving side: it compares the headers with the agent's own
 * id and with each other, then verifies the signature, and returns the id only if all of it holds.
 */
#include "wire/signature.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include "wire/base64.h"
#include "wire/file_io.h"

namespace sorvane::fleet::wire {

namespace {

constexpr std::size_t kPublicKeySize = 32;
constexpr std::size_t kSignatureSize = 64;

struct BioFree {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
using BioPtr = std::unique_ptr<BIO, BioFree>;

struct MdCtxFree {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;

// Copies the bytes out, because the memory belongs to the BIO and goes away with it.
std::string BioText(BIO* bio) {
  char* data = nullptr;
  long n = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<std::size_t>(n));
}

// Returns an empty string on failure, never a key of another length.
std::string RawPublicKey(EVP_PKEY* key) {
  std::string raw(kPublicKeySize, '\0');
  std::size_t len = raw.size();
  if (EVP_PKEY_get_raw_public_key(key, reinterpret_cast<unsigned char*>(raw.data()), &len) != 1 ||
      len != kPublicKeySize) {
    return std::string();
  }
  return raw;
}

}  // namespace

void PkeyFree::operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }

// For web-1, 42 and a body this gives the lines sorvane-command-1, web-1 and 42, then the body as
// it is. The body comes last, so it may hold newlines without blurring the fields, as long as the
// agent id holds none. Changing a byte of this layout makes existing signatures fail.
std::string CommandSignedBytes(std::string_view agent, std::uint64_t seq, std::string_view body) {
  std::string bytes = "sorvane-command-1\n";
  bytes += agent;
  bytes += '\n';
  bytes += std::to_string(seq);
  bytes += '\n';
  bytes += body;
  return bytes;
}

Result<CommandSigner> CommandSigner::FromPem(std::string_view pem) {
  // The BIO reads pem in place without copying it, so pem must stay valid until the key is parsed.
  BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (!bio) return Error{"out of memory"};
  PkeyPtr key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
  if (!key) return Error{"not a PEM private key"};
  // The PEM reader also accepts other key types, such as RSA, which would not give the fixed sizes
  // used here.
  if (EVP_PKEY_id(key.get()) != EVP_PKEY_ED25519) return Error{"not an Ed25519 key"};
  return CommandSigner(std::move(key));
}

Result<CommandSigner> CommandSigner::FromPemFile(const std::string& path) {
  Result<std::string> pem = ReadSmallFile(path);
  if (!pem) return Error{pem.error()};
  Result<CommandSigner> signer = FromPem(pem.value());
  // FromPem does not know the path, so it is added here; errors from ReadSmallFile already name
  // it.
  if (!signer) return Error{path + ": " + signer.error()};
  return signer;
}

// Returns the 64-byte signature as 88 Base64 characters, the form that Verify decodes.
Result<std::string> CommandSigner::Sign(std::string_view agent, std::uint64_t seq, std::string_view body) const {
  const std::string bytes = CommandSignedBytes(agent, seq, body);
  MdCtxPtr ctx(EVP_MD_CTX_new());
  std::string sig(kSignatureSize, '\0');
  std::size_t len = sig.size();
  // Ed25519 hashes inside: no digest of its own.
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key_.get()) != 1 ||
      EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(sig.data()), &len,
                     reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) != 1 ||
      len != kSignatureSize) {
    return Error{"signing failed"};
  }
  return Base64Encode(sig);
}

// 32 raw bytes become 44 characters, the form that CommandVerifier::FromBase64 reads.
std::string CommandSigner::PublicKeyBase64() const { return Base64Encode(RawPublicKey(key_.get())); }

Result<CommandVerifier> CommandVerifier::FromBase64(std::string_view public_key) {
  std::optional<std::string> raw = Base64Decode(public_key);
  if (!raw) return Error{"not base64"};
  // Base64Decode accepts any length, so the size is checked before the bytes are taken as a key.
  if (raw->size() != kPublicKeySize) return Error{"not a 32-byte Ed25519 public key"};
  PkeyPtr key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                          reinterpret_cast<const unsigned char*>(raw->data()), raw->size()));
  if (!key) return Error{"not an Ed25519 public key"};
  return CommandVerifier(std::move(key));
}

bool CommandVerifier::Verify(std::string_view agent, std::uint64_t seq, std::string_view body,
                             std::string_view signature_base64) const {
  std::optional<std::string> sig = Base64Decode(signature_base64);
  // Malformed text or a wrong length counts as a failed signature, not as a separate error.
  if (!sig || sig->size() != kSignatureSize) return false;
  const std::string bytes = CommandSignedBytes(agent, seq, body);
  MdCtxPtr ctx(EVP_MD_CTX_new());
  // OpenSSL can return 0 or a negative number on failure, so only exactly 1 counts as success. A
  // context that could not be allocated also gives false.
  return ctx && EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key_.get()) == 1 &&
         EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(sig->data()), sig->size(),
                          reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) == 1;
}

Result<SigningKey> GenerateSigningKey() {
  // The private PEM is written without a cipher, so whoever stores it must restrict access to the
  // file. The same public key is returned twice, as PEM and as the Base64 of its raw bytes.
  PkeyPtr key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
  if (!key) return Error{"cannot make an Ed25519 key"};
  BioPtr priv(BIO_new(BIO_s_mem()));
  BioPtr pub(BIO_new(BIO_s_mem()));
  if (!priv || !pub || PEM_write_bio_PrivateKey(priv.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1 ||
      PEM_write_bio_PUBKEY(pub.get(), key.get()) != 1) {
    return Error{"cannot write the Ed25519 key"};
  }
  return SigningKey{BioText(priv.get()), BioText(pub.get()), Base64Encode(RawPublicKey(key.get()))};
}

Result<MessageId> CheckCommand(const CommandVerifier& key, std::string_view own_id, const CommandHeaders& headers,
                               std::string_view body) {
  // The sender's texts are echoed only when they are plain names: the
  // reason goes to the log.
  if (headers.agent != own_id) {
    return Error{IsValidAgentId(headers.agent) ? "addressed to '" + headers.agent + "', not to this agent"
                                               : std::string("addressed to no valid agent id")};
  }
  std::optional<std::uint64_t> seq = ParseSeq(headers.seq);
  if (!seq) return Error{"no valid sequence"};
  // The message id is not among the signed bytes. Requiring it to equal the agent and sequence,
  // web-1.42 for web-1 and 42, ties it to values that the signature does cover.
  if (headers.msg_id != FormatMessageId(headers.agent, *seq)) {
    return Error{"message id is not " + std::string(kHeaderAgent) + "." + std::string(kHeaderSeq)};
  }
  if (!key.Verify(headers.agent, *seq, body, headers.signature)) {
    return Error{"signature does not verify with the management key"};
  }
  // Built from the values just verified, not from the text of the message id header.
  return MessageId{headers.agent, *seq};
}

}  // namespace sorvane::fleet::wire
