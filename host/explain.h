// Words for the texts the module answers with: what failed, then the
// module's own text in parentheses, so that the operator reads a sentence
// and a script or a search of the log still finds the code.
#pragma once

#include <string>

namespace svhost {

// "the quarantine database is locked by another process (SQLite Error:5)".
std::string Explained(const std::string& moduleText);

// The words for a SQLite result code.
std::string SqliteWords(int code);

// The system's words for its error code (errno here, a Win32 code on Windows).
std::string SystemWords(int code);

}  // namespace svhost
