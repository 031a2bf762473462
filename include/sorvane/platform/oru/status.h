// What a step came to: done, or why not. Steps return one of these instead
// of a flag and a text, and the edge that answers a caller (a reply, a log
// line, a member with the old bool-and-text signature) forms the text once.
#pragma once

#include <string>
#include <utility>

namespace oru {

class Status {
 public:
  // Done.
  Status() = default;
  // Failed: `result` is the caller's own result code (the store's
  // emResotrOptRetCode, say) and `what` the text of what failed...
  Status(int result, std::string what) : m_failed(true), m_result(result), m_what(std::move(what)) {}
  // ... and `sysError` the system's code behind it, which the text then
  // ends with.
  Status(int result, std::string what, int sysError)
      : m_failed(true), m_hasSysError(true), m_result(result), m_sysError(sysError), m_what(std::move(what)) {}

  // Failed, with no result code of its own: the caller that reports it
  // gives it one (WithResult).
  static Status Failure(std::string what) { return Status(0, std::move(what)); }
  static Status Failure(std::string what, int sysError) { return Status(0, std::move(what), sysError); }

  bool ok() const { return !m_failed; }
  int result() const { return m_result; }
  bool hasSysError() const { return m_hasSysError; }
  int sysError() const { return m_sysError; }
  const std::string& what() const { return m_what; }

  // The same failure under another result code (a step's failure that the
  // caller reports as its own).
  Status WithResult(int result) const {
    Status copy = *this;
    copy.m_result = result;
    return copy;
  }

 private:
  bool m_failed = false;
  bool m_hasSysError = false;
  int m_result = 0;
  int m_sysError = 0;
  std::string m_what;
};

}  // namespace oru
