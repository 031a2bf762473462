// Standard Base64 with padding, through OpenSSL.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sorvane::fleet::wire {

std::string Base64Encode(std::string_view bytes);
// Only the canonical encoding of some bytes decodes; anything else is nullopt.
std::optional<std::string> Base64Decode(std::string_view text);

}  // namespace sorvane::fleet::wire
