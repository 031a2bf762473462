/*
 * Works out after a refusal, from the document and message type alone, which requirement was not
 * met. Both Why functions test in a fixed order and return the first problem as text; when every
 * test passes, the cause left is the module's own state, and they say so. The tests follow the
 * handlers' and have to change with them, or the reason given will be wrong.
 */
#include "host/rejection.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace svhost {

namespace {

// A value from the input, quoted as JSON and cut short: it may hold
// anything, a terminal's control bytes among them.
std::string Quoted(const std::string& value) {
  // Counted in bytes before escaping: a value of 81 bytes shows its first 80, then "..." after the
  // closing quote.
  const std::string::size_type kShown = 80;
  const bool cut = value.size() > kShown;
  const std::string shown = cut ? value.substr(0, kShown) : value;
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  writer.String(shown.data(), static_cast<rapidjson::SizeType>(shown.size()));
  return std::string(buffer.GetString(), buffer.GetSize()) + (cut ? "..." : "");
}

// "" when `name` is a string member (its value in `out`), else why not.
std::string TextMember(const rapidjson::Value& doc, const char* name, std::string& out) {
  // FindMember needs an object, so each caller tests IsObject first.
  const auto it = doc.FindMember(name);
  if (it == doc.MemberEnd()) return std::string(name) + " is missing";
  if (!it->value.IsString()) return std::string(name) + " is not a string";
  // Copied by length, because a copy up to the first NUL would hide the very byte PathProblem
  // looks for.
  out.assign(it->value.GetString(), it->value.GetStringLength());
  return std::string();
}

// The path members: the handlers take none with a NUL (an empty one is
// answered as a missing file).
std::string PathProblem(const char* name, const std::string& path) {
  if (path.find('\0') != std::string::npos) return std::string(name) + " holds a NUL byte";
  return std::string();
}

const char kNoObject[] = "the document is not a JSON object";

}  // namespace

std::string WhyServerRejected(const rapidjson::Value& doc) {
  if (!doc.IsObject()) return kNoObject;
  std::string optype, idx, checksum, path;
  // The order of this list decides which problem is named: if optype is a number and cmd_idx is
  // missing, the answer is "optype is not a string".
  for (const auto& member : {std::make_pair("optype", &optype), std::make_pair("cmd_idx", &idx),
                             std::make_pair("checksum", &checksum), std::make_pair("webshell_path", &path)}) {
    const std::string why = TextMember(doc, member.first, *member.second);
    if (!why.empty()) return why;
  }
  if (optype.empty()) return "optype is empty";
  const std::string pathProblem = PathProblem("webshell_path", path);
  if (!pathProblem.empty()) return pathProblem;
  if (optype != "quara_file" && optype != "restore_file") {
    return "optype " + Quoted(optype) + " is not a command (quara_file, restore_file)";
  }
  return "the module is not ready for it";
}

std::string WhyConsoleRejected(const std::string& type, const rapidjson::Value& doc) {
  if (type != "T_MSG_CHECK") return "the message type " + Quoted(type) + " is not T_MSG_CHECK";
  if (!doc.IsObject()) return kNoObject;
  std::string check, idx, viewType, viewObject, viewParam;
  for (const auto& member :
       {std::make_pair("check", &check), std::make_pair("cmd_idx", &idx), std::make_pair("view_type", &viewType),
        std::make_pair("view_object", &viewObject), std::make_pair("view_param", &viewParam)}) {
    const std::string why = TextMember(doc, member.first, *member.second);
    if (!why.empty()) return why;
  }
  if (check != "file_opt") return "check " + Quoted(check) + " is not \"file_opt\"";
  // For restorebytime, view_type is not tested as a path, so a NUL in it is not given as the
  // reason.
  if (viewObject != "restorebytime") {
    const std::string pathProblem = PathProblem("view_type", viewType);
    if (!pathProblem.empty()) return pathProblem;
  }
  for (const char* known : {"quara_file", "restore", "addwhitelist", "removewhitelist", "restorebytime"}) {
    if (viewObject == known) return "the module is not ready for it";
  }
  return "view_object " + Quoted(viewObject) +
         " is not an operation (quara_file, restore, addwhitelist, removewhitelist, restorebytime)";
}

std::string OperationOf(bool toServer, const rapidjson::Value& doc) {
  std::string op;
  // TextMember writes op only on success, so a missing or non-string member leaves it empty; the
  // reason it returns is not needed here.
  if (doc.IsObject()) TextMember(doc, toServer ? "optype" : "view_object", op);
  return op;
}

}  // namespace svhost
