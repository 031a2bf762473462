// A command's signature: Ed25519 over the bytes that tie its body to the
// agent it is for and its sequence, so that a copy sent elsewhere or
// replayed under another number is refused.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "wire/names.h"
#include "wire/result.h"

typedef struct evp_pkey_st EVP_PKEY;

namespace sorvane::fleet::wire {

// "sorvane-command-1\n" ID "\n" SEQ "\n" body
std::string CommandSignedBytes(std::string_view agent, std::uint64_t seq, std::string_view body);

struct PkeyFree {
  void operator()(EVP_PKEY* key) const;
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;

class CommandSigner {
 public:
  static Result<CommandSigner> FromPem(std::string_view pem);
  static Result<CommandSigner> FromPemFile(const std::string& path);

  // Base64 of the 64-byte signature of CommandSignedBytes(...).
  Result<std::string> Sign(std::string_view agent, std::uint64_t seq, std::string_view body) const;
  // Base64 of the raw 32-byte public key (agent.conf's management_key).
  std::string PublicKeyBase64() const;

 private:
  explicit CommandSigner(PkeyPtr key) : key_(std::move(key)) {}
  PkeyPtr key_;
};

class CommandVerifier {
 public:
  static Result<CommandVerifier> FromBase64(std::string_view public_key);

  bool Verify(std::string_view agent, std::uint64_t seq, std::string_view body,
              std::string_view signature_base64) const;

 private:
  explicit CommandVerifier(PkeyPtr key) : key_(std::move(key)) {}
  PkeyPtr key_;
};

struct SigningKey {
  std::string private_pem;  // PKCS#8
  std::string public_pem;   // SubjectPublicKeyInfo
  std::string public_base64;
};
Result<SigningKey> GenerateSigningKey();

// A command's headers as the agent received them (empty when absent).
struct CommandHeaders {
  std::string msg_id;
  std::string agent;
  std::string seq;
  std::string signature;
};

// The agent's checks of a command, in one place: addressed to `own_id`, a
// message id of Sorvane-Agent.Sorvane-Seq, signed by the management. The
// error says why a command is refused.
Result<MessageId> CheckCommand(const CommandVerifier& key, std::string_view own_id, const CommandHeaders& headers,
                               std::string_view body);

}  // namespace sorvane::fleet::wire
