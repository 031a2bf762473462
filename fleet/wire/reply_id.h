// A reply's message id. The reply stream drops a message whose id it holds
// already, whichever agent sent it, so an id any agent could form would let
// one agent publish another's next ids first and have its replies dropped.
// Each id therefore carries a tag that only its agent can form: a keyed
// hash under a key derived from the agent's own private key.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "wire/result.h"

namespace sorvane::fleet::wire {

class ReplyIdKey {
 public:
  // From the agent's key.pem (its bytes, not its meaning).
  static Result<ReplyIdKey> FromKeyFile(const std::string& path);
  static ReplyIdKey FromKeyBytes(std::string_view key_file_bytes);

  // COMMAND/K/TAG: the same for the same command and K on every delivery,
  // so that the stream keeps one copy of a reply sent again.
  std::string MessageId(std::string_view command_id, std::uint64_t k) const;

 private:
  explicit ReplyIdKey(std::string key) : key_(std::move(key)) {}
  std::string key_;  // 32 bytes
};

}  // namespace sorvane::fleet::wire
