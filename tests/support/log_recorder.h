// Records the logger's lines while it lives.
#pragma once

#include <string>
#include <vector>

namespace svtest {

struct LogLine {
  int level;
  std::string file;
  int line;
  std::string text;
};

class LogRecorder {
 public:
  LogRecorder();
  ~LogRecorder();
  LogRecorder(const LogRecorder&) = delete;
  LogRecorder& operator=(const LogRecorder&) = delete;

  const std::vector<LogLine>& Lines() const { return m_lines; }
  // True when a line with exactly this level, source, line and text came.
  bool Has(int level, const std::string& file, int line, const std::string& text) const;
  bool HasText(const std::string& text) const;
  void Clear() { m_lines.clear(); }

 private:
  static void OnLine(void* ctx, int level, const char* file, int line, const char* text);
  std::vector<LogLine> m_lines;
};

}  // namespace svtest
