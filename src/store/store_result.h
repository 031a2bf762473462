// What a step of the store came to: the result code its caller answers with
// and the parts of the text the reply carries. A failure never carries
// emRetSuccess, so no failure reads as done; the text is formed once, by the
// member or handler that answers (Reply).
#pragma once

#include <string>

#include "platform/export.h"
#include "platform/oru/status.h"
#include "store/ret_codes.h"

namespace sv_store {

class SORVANE_API Result {
 public:
  // Done; the caller's text stays as it was.
  Result() = default;
  // Done, with the text the reply carries.
  static Result Done(std::string text);
  // Failed under `code` (emRetSuccess is taken as emRetFailed); `what` is
  // the text, followed by the system's text of `sysError` when given.
  static Result Failed(emResotrOptRetCode code, std::string what);
  static Result Failed(emResotrOptRetCode code, std::string what, int sysError);
  // Failed under `code` with no text: the caller's text stays as it was.
  static Result Untold(emResotrOptRetCode code);
  // Done after `earlier` failed: the reply keeps the earlier text.
  static Result DoneAfter(const Result& earlier);
  // A step's status under the code the store reports its failure with.
  static Result Of(const oru::Status& step, emResotrOptRetCode code);

  bool ok() const { return m_code == emRetSuccess; }
  emResotrOptRetCode code() const { return m_code; }
  bool hasText() const { return m_hasText; }
  // The reply's text (the system's text formed here, so call it once).
  std::string Text() const;

 private:
  Result(emResotrOptRetCode code, bool hasText, std::string what, bool hasSysError, int sysError);

  emResotrOptRetCode m_code = emRetSuccess;
  bool m_hasText = false;
  bool m_hasSysError = false;
  int m_sysError = 0;
  std::string m_what;
};

// The edge: `err` takes the result's text when it has one, the thread's
// last error stays what the failed step left, and the code is returned.
SORVANE_API emResotrOptRetCode Reply(const Result& result, std::string& err);
// The same for a member that answers true or false.
SORVANE_API bool ReplyOk(const Result& result, std::string& err);

}  // namespace sv_store
