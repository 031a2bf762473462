// The texts of failures: a system code as the replies show it, and a
// step's status as one text.
#pragma once

#include <string>

#include "platform/export.h"
#include "platform/oru/status.h"

namespace sv_files {

// "<code>|<the system's message>", or "<code>" when the system has none.
SORVANE_API std::string ErrorText(int code);

// What failed, followed by ErrorText of the system's code when it has one
// (FailureText).
SORVANE_API std::string TextOf(const oru::Status& status);

// `what`, followed by ErrorText(sysError) when `hasSysError`; the
// thread's last error stays what the failed step left, for callers that
// read it.
SORVANE_API std::string FailureText(const std::string& what, bool hasSysError, int sysError);

// The answer of a member with a flag-and-text signature: true, or false
// with the status's text in `err` (left as it was when done). The thread's
// last error stays what the failed step left, for callers that read it.
SORVANE_API bool Answer(const oru::Status& status, std::string& err);

}  // namespace sv_files
