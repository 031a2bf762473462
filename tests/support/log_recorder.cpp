#include "support/log_recorder.h"

#include "platform/oru/log_message.h"

namespace svtest {

LogRecorder::LogRecorder() { oru::CLogMessage::GetInstance()->SetObserver(&LogRecorder::OnLine, this); }

LogRecorder::~LogRecorder() { oru::CLogMessage::GetInstance()->SetObserver(nullptr, nullptr); }

void LogRecorder::OnLine(void* ctx, int level, const char* file, int line, const char* text) {
  static_cast<LogRecorder*>(ctx)->m_lines.push_back({level, file ? file : "", line, text ? text : ""});
}

bool LogRecorder::Has(int level, const std::string& file, int line, const std::string& text) const {
  for (const LogLine& l : m_lines) {
    if (l.level == level && l.file == file && l.line == line && l.text == text) return true;
  }
  return false;
}

bool LogRecorder::HasText(const std::string& text) const {
  for (const LogLine& l : m_lines) {
    if (l.text == text) return true;
  }
  return false;
}

}  // namespace svtest
