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

  // The lines as the log file has them, control characters escaped.
  const std::vector<LogLine>& Lines() const { return m_lines; }
  // True when a line with exactly this level, source, line and text came.
  // `text` is what the caller logged (a system's error text may end with
  // CR LF, say); it matches the line written for it. A text given in its
  // written form matches too.
  bool Has(int level, const std::string& file, int line, const std::string& text) const;
  bool HasText(const std::string& text) const;
  void Clear() { m_lines.clear(); }

 private:
  static void OnLine(void* ctx, int level, const char* file, int line, const char* text);
  std::vector<LogLine> m_lines;
};

}  // namespace svtest
