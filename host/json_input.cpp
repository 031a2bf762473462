#include "host/json_input.h"

#include <rapidjson/error/en.h>

namespace svhost {

bool ParseJson(const std::string& text, rapidjson::Document& doc, std::string& error) {
  // The parser takes a NUL byte for the end of its input and would accept
  // whatever came before it.
  const std::string::size_type nul = text.find('\0');
  if (nul != std::string::npos) {
    error = "not a JSON object: a NUL byte is not JSON (at byte " + std::to_string(nul) + ")";
    return false;
  }
  doc.Parse<rapidjson::kParseIterativeFlag>(text.data(), text.size());
  if (!doc.HasParseError()) return true;
  // RapidJSON's words, as a clause of the host's own sentence.
  std::string why = rapidjson::GetParseError_En(doc.GetParseError());
  if (!why.empty() && why.back() == '.') why.pop_back();
  if (!why.empty() && why[0] >= 'A' && why[0] <= 'Z') why[0] = static_cast<char>(why[0] - 'A' + 'a');
  error = "not a JSON object: " + why + " (at byte " + std::to_string(doc.GetErrorOffset()) + ")";
  return false;
}

}  // namespace svhost
