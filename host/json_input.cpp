#include "host/json_input.h"

#include <rapidjson/error/en.h>

namespace svhost {

bool ParseJson(const std::string& text, rapidjson::Document& doc, std::string& error) {
  // The parser takes a NUL byte for the end of its input and would accept
  // whatever came before it.
  const std::string::size_type nul = text.find('\0');
  if (nul != std::string::npos) {
    error = "JSON error at offset " + std::to_string(nul) + ": a NUL byte is not JSON";
    return false;
  }
  doc.Parse<rapidjson::kParseIterativeFlag>(text.data(), text.size());
  if (!doc.HasParseError()) return true;
  error = "JSON error at offset " + std::to_string(doc.GetErrorOffset()) + ": " +
          rapidjson::GetParseError_En(doc.GetParseError());
  return false;
}

}  // namespace svhost
