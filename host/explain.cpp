#include "host/explain.h"

#include <cstdlib>
#include <system_error>
#include <utility>

#include "platform/common/sqlite_db.h"

namespace svhost {

namespace {

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// The number at `at`, and where it ends; false when there is none.
bool NumberAt(const std::string& text, std::string::size_type at, int& value, std::string::size_type& end) {
  end = at;
  if (end < text.size() && text[end] == '-') ++end;
  const std::string::size_type digits = end;
  while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
  if (end == digits) return false;
  value = std::atoi(text.c_str() + at);
  return true;
}

std::string WithCode(const std::string& words, const std::string& text) { return words + " (" + text + ")"; }

// The white list's codes.
std::string WhiteListWords(int code) {
  switch (code) {
    case 1:
      return "no path was given";
    case 2:
      return "the path is not on the white list";
    case 3:
      return "the white list cannot be read";
    case 4:
      return "the change could not be stored durably";
    default:
      return "the white list refused the change";
  }
}

// Fixed texts of the store and the handlers.
const std::pair<const char*, const char*> kFixed[] = {
    {"quara_file file not found", "no file at this path, and none on record as quarantined"},
    {"file not found",
     "no regular file at this path: nothing is there, or a folder, a link or a device, which are not taken"},
    {"restore_file record not found", "no record of this path with this checksum, and no file at the path"},
    {"md5 not match", "the file's checksum is not the one given"},
    {"target file exist,md5 not match", "another file stands at the path"},
    {"file is in the quarantine store", "the path is inside the quarantine store"},
    {"restore path is in the quarantine store", "the path is inside the quarantine store"},
    {"file changed during quarantine", "the file was written to while it was being taken"},
    {"stored copy damaged", "the stored copy is damaged"},
    {"recover permission err", "the file's permissions could not be put back"},
    {"mk vestradb dir err", "the database folder globalcfg/vestradb cannot be made"},
    {"quara file is not a regular file", "the stored copy is not a regular file"},
};

// The prefixes of the file steps' texts, "<step> err:<code>|<system text>".
const std::pair<const char*, const char*> kFileSteps[] = {
    {"dest file write err:", "the file cannot be written"}, {"dest file open err:", "the file cannot be made"},
    {"dest file r err:", "the file cannot be read back"},   {"src file open err:", "the file cannot be opened"},
    {"src file read err:", "the file cannot be read"},      {"src file getsize err:", "the file's size cannot be read"},
};

}  // namespace

std::string SqliteWords(int code) {
  switch (code & 0xff) {
    case 5:
      return "the quarantine database is locked by another process";
    case 13:
      return "the disk holding the store is full";
    default:
      return "the quarantine database failed: " + CSqliteDb::ErrorText(code);
  }
}

std::string SystemWords(int code) { return std::system_category().message(code); }

std::string Explained(const std::string& text) {
  if (text.empty()) return "the module gave no reason";
  // The module may already follow its code with words of its own ("SQLite
  // Error:13 (database or disk is full)"): the code is read without them,
  // so that the message still puts the host's words first.
  const std::string::size_type own = text.rfind(" (");
  if (own != std::string::npos && text.back() == ')') {
    const std::string bare = text.substr(0, own);
    const std::string explained = Explained(bare);
    if (explained != bare) return explained;
  }
  for (const auto& fixed : kFixed) {
    if (text == fixed.first) return WithCode(fixed.second, text);
  }
  int code = 0;
  std::string::size_type end = 0;
  for (const auto& step : kFileSteps) {
    const std::string prefix = step.first;
    if (!StartsWith(text, prefix) || !NumberAt(text, prefix.size(), code, end)) continue;
    // The system's own words follow the bar; the code stays with the step.
    const std::string words = end < text.size() && text[end] == '|' ? text.substr(end + 1) : SystemWords(code);
    return WithCode(std::string(step.second) + ": " + words, text.substr(0, end));
  }
  if (StartsWith(text, "opt:")) {
    const std::string::size_type at = text.rfind(" err:");
    if (at != std::string::npos && NumberAt(text, at + 5, code, end) && end == text.size()) {
      return WithCode(WhiteListWords(code), text);
    }
  }
  // Database steps end in "Error:<code>".
  const std::string::size_type at = text.rfind("Error:");
  if (at != std::string::npos && NumberAt(text, at + 6, code, end) && end == text.size()) {
    return WithCode(SqliteWords(code), text);
  }
  return text;
}

}  // namespace svhost
