// Inbound JSON as the agent's host parses it: RapidJSON's iterative parser,
// so that nesting depth is bounded by memory, not by the stack. Bytes are
// not validated as UTF-8: paths arrive in the system code page.
#pragma once

#include <string>

#include <rapidjson/document.h>

namespace svhost {

// False with a readable `error`: "not a JSON object: " and what is wrong,
// with its byte offset ("... (at byte 10)").
bool ParseJson(const std::string& text, rapidjson::Document& doc, std::string& error);

}  // namespace svhost
