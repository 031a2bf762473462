// Why a handler dropped a message. The handlers only answer false; the
// host reads the document the way they do and names the first member that
// stopped them.
#pragma once

#include <string>

#include <rapidjson/document.h>

namespace svhost {

// For a document that the server command handler rejected.
std::string WhyServerRejected(const rapidjson::Value& doc);

// For a message of type `type` that the file operation handler rejected.
std::string WhyConsoleRejected(const std::string& type, const rapidjson::Value& doc);

// The operation a message asks for, as its reply names it: "optype" of a
// server command, "view_object" of a file operation; empty when there is
// none.
std::string OperationOf(bool toServer, const rapidjson::Value& doc);

}  // namespace svhost
