// Reading the text members of an inbound message. Internal to the handlers.
#pragma once

#include <string>

#include <rapidjson/document.h>

namespace sv_messaging {

// The first member called `name` of an object root, when it is a string;
// its bytes are taken whole, an escaped NUL included. False for a root that
// is not an object, a missing member or one of another type.
inline bool GetTextMember(const rapidjson::Value& root, const char* name, std::string& out) {
  if (!root.IsObject()) return false;
  const rapidjson::Value::ConstMemberIterator it = root.FindMember(name);
  if (it == root.MemberEnd() || !it->value.IsString()) return false;
  out.assign(it->value.GetString(), it->value.GetStringLength());
  return true;
}

// A path holding a NUL names no file the system could open: cut short at
// the NUL it would name another one. The handlers drop such a message as
// they drop one without the path.
inline bool HoldsNul(const std::string& path) { return path.find('\0') != std::string::npos; }

// An empty path names no file either, but made absolute it would name the
// working folder (on Windows the system folder): the handlers answer it as
// the store answers a file that is not there, without asking the store.
const char kNoFileText[] = "file not found";

}  // namespace sv_messaging
