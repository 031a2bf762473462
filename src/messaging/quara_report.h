// What the server hears of one quarantine (the reply, then the warning of
// a file taken) or one restore (the reply), with the handler's log lines
// around them. Internal to the server command handlers.
#pragma once

#include <string>

#include "store/ret_codes.h"

namespace sv_messaging {

// Logs that the command runs; before the store is asked.
void LogQuaraStart(const std::string& path);

// `stored` and `text` as the store's DoQuaraFile answered.
void ReportQuaraFile(const std::string& cmd_idx, const std::string& path, const std::string& checksum, bool stored,
                     std::string text);

// Logs that a restore command runs; before the store is asked.
void LogRestoreStart();

// `result` and `text` as the store's DoRestoreFile answered.
void ReportRestoreFile(const std::string& cmd_idx, const std::string& path, emResotrOptRetCode result,
                       std::string text);

}  // namespace sv_messaging
