// How a server command's store result becomes its reply. Internal to the
// server command handler; inline so that the table can be checked on its
// own, including the rows that the store reaches only rarely.
#pragma once

#include <string>

#include "messaging/reply_words.h"
#include "store/ret_codes.h"

namespace sv_messaging {

// What the store adds to "quara ok" about a file taken (other names that
// remain, a name that could not go); empty for a clean quarantine.
inline std::string QuaraFileDetail(const std::string& text) {
  const std::string taken = "quara ok, ";
  return text.compare(0, taken.size(), taken) == 0 ? text.substr(taken.size()) : std::string();
}

// The reply code of a quarantine; `text` becomes the reply text. A failure
// without a text means the store found nothing to quarantine, which the
// server counts as done.
inline int QuaraFileOutcome(bool stored, std::string& text) {
  if (stored) {
    const std::string detail = QuaraFileDetail(text);
    text = detail.empty() ? "quara_file ok" : "quara_file ok, " + detail;
    return 1;
  }
  if (text.empty()) {
    text = "quara_file file not found";
    return 1;
  }
  return 0;
}

// The reply code of a restore; `text` becomes the reply text. A missing
// record counts as done: there is nothing left to put back.
inline int RestoreFileOutcome(emResotrOptRetCode code, std::string& text) {
  if (code == emRetSuccess) {
    text = "restore_file ok";
    return 1;
  }
  if (code == emRetRecordNotFound) {
    text = "restore_file record not found";
    return 1;
  }
  FillFailureText("restore_file", code, text);
  return 0;
}

}  // namespace sv_messaging
