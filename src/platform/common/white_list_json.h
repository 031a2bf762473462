// Private to ModuleCommon: the list file that earlier builds kept,
// whitelist.json, read once so that the list's database can take it over.
#pragma once

#include <map>
#include <string>

#include "platform/oru/file_system.h"

namespace sv_common {

using WhiteListEntries = std::map<std::string, std::string>;  // path -> checksum

enum class JsonListRead {
  kMissing,     // no file of that name
  kRead,        // `entries` holds what it lists
  kUnreadable,  // there, but not a list this code understands: never to be replaced
};

// Reads the file `name` in `dir` (never through a link, only a regular
// file). `sysError` is the system's code when it could not be read.
JsonListRead ReadJsonList(const oru::CFsHandle& dir, const std::string& name, WhiteListEntries& entries, int& sysError);

}  // namespace sv_common
