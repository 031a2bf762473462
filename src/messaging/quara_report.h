// What the server hears of one quarantine: the reply, then the warning of
// a file taken, with the handler's log lines around them. Internal to the
// server command handlers.
#pragma once

#include <string>

namespace sv_messaging {

// Logs that the command runs; before the store is asked.
void LogQuaraStart(const std::string& path);

// `stored` and `text` as the store's DoQuaraFile answered.
void ReportQuaraFile(const std::string& cmd_idx, const std::string& path, const std::string& checksum, bool stored,
                     std::string text);

}  // namespace sv_messaging
