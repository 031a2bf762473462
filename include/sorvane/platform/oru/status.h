// What a step came to: done, or what failed and the system's code behind
// it. It carries no result code of a caller's, so that no failure can read
// as a caller's success: the caller that reports one gives it its own, and
// the edge that answers (a reply, a log line, a member with the old
// bool-and-text signature) forms the text once.
#pragma once

#include <string>
#include <utility>

namespace oru {

class Status {
 public:
  // Done.
  Status() = default;

  // Failed: `what` is the text of what failed...
  static Status Failure(std::string what) { return Status(std::move(what), false, 0); }
  // ... and `sysError` the system's code behind it, which the text then
  // ends with.
  static Status Failure(std::string what, int sysError) { return Status(std::move(what), true, sysError); }

  bool ok() const { return !m_failed; }
  bool hasSysError() const { return m_hasSysError; }
  int sysError() const { return m_sysError; }
  const std::string& what() const { return m_what; }

 private:
  Status(std::string what, bool hasSysError, int sysError)
      : m_failed(true), m_hasSysError(hasSysError), m_sysError(sysError), m_what(std::move(what)) {}

  bool m_failed = false;
  bool m_hasSysError = false;
  int m_sysError = 0;
  std::string m_what;
};

}  // namespace oru
