// Words for the codes that the replies carry, so that no failure is
// answered with a bare number or with nothing. Internal to the handlers.
#pragma once

#include <string>

#include "platform/common/white_list.h"
#include "store/ret_codes.h"

namespace sv_messaging {

inline const char* RetCodeWords(emResotrOptRetCode code) {
  switch (code) {
    case emRetSuccess:
      return "done";
    case emRetFailed:
      return "a step failed";
    case emRetRecordNotFound:
      return "no record";
    case emRetFileNotFound:
      return "the file is missing";
    case emRetQuaraedFileMissing:
      return "the stored copy is missing";
    case emRetMd5NotMatch:
      return "the file has another checksum";
    case emRetTargetMd5NotMatch:
      return "another file is at the path";
    case emRetAccessDenied:
      return "access denied";
  }
  return "unknown result";
}

// A store failure that left no text of its own: "<what> err:<code>
// (<words>)"; any other text stays as the store wrote it.
inline void FillFailureText(const char* what, emResotrOptRetCode code, std::string& text) {
  if (!text.empty()) return;
  text = std::string(what) + " err:" + std::to_string(static_cast<int>(code)) + " (" + RetCodeWords(code) + ")";
}

// The white list's codes; 0 with a failure: no list to ask.
inline const char* WhiteListWords(int code) {
  switch (code) {
    case emWhiteListEmptyPath:
      return "the path names no file";
    case emWhiteListNotListed:
      return "the path is not listed";
    case emWhiteListReadFailed:
      return "the white list cannot be read";
    case emWhiteListWriteFailed:
      return "the change could not be stored";
    default:
      return "the white list is not available";
  }
}

}  // namespace sv_messaging
