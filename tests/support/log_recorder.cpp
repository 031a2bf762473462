#include "support/log_recorder.h"

#include "platform/oru/log_message.h"

namespace svtest {

LogRecorder::LogRecorder() { oru::CLogMessage::GetInstance()->SetObserver(&LogRecorder::OnLine, this); }

LogRecorder::~LogRecorder() { oru::CLogMessage::GetInstance()->SetObserver(nullptr, nullptr); }

void LogRecorder::OnLine(void* ctx, int level, const char* file, int line, const char* text) {
  static_cast<LogRecorder*>(ctx)->m_lines.push_back({level, file ? file : "", line, text ? text : ""});
}

namespace {

// How the log writes a text: \n, \r, \t and \xNN for control bytes. Stated
// here on its own rather than borrowed from the logger, so that a logger that
// stops escaping fails the tests that look for its lines.
std::string WrittenForm(const std::string& text) {
  static const char hex[] = "0123456789abcdef";
  std::string out;
  for (const char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (u < 0x20 || u == 0x7f) {
      out += "\\x";
      out += hex[u >> 4];
      out += hex[u & 15];
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

bool LogRecorder::Has(int level, const std::string& file, int line, const std::string& text) const {
  const std::string written = WrittenForm(text);
  for (const LogLine& l : m_lines) {
    if (l.level == level && l.file == file && l.line == line && l.text == written) return true;
  }
  return false;
}

bool LogRecorder::HasText(const std::string& text) const {
  const std::string written = WrittenForm(text);
  for (const LogLine& l : m_lines) {
    if (l.text == written) return true;
  }
  return false;
}

}  // namespace svtest
