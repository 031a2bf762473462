// The agent's logger: one timestamped line per call, tagged with level,
// source name and line, written to a size-bounded rotating file in the agent
// directory (<agent>/log/sorvane.log, where <agent> is two levels above
// CDirCom::currentAppPath()) and, when asked, to stderr as well.
//
// Control characters in a message (bytes below 0x20 and 0x7f) are written
// as \n, \r, \t or \xNN, so that one call makes exactly one line.
//
// The log folder must be the agent's own (made private to it when missing,
// closed when others could write to it) and the log a regular file of the
// agent's own with one name, opened without following links; anything else
// is never written to. See log_sink.h.
//
// Logging never throws and never reports failure to its caller: a log file
// that cannot be opened or written costs the line, not the operation.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/export.h"

namespace oru {

// Levels 2 and 3 mark failures; 4 carries progress lines and most failures.
enum OruLogLevel {
  OruLogFatal = 1,
  OruLogError = 2,
  OruLogWarning = 3,
  OruLogInfo = 4,
  OruLogDebug = 5,
};

class ORU_API CLogMessage {
 public:
  // Called for every line, after it is written (a held section's line:
  // once it is in the file's buffer, which the section's end writes out
  // whole); for tests and hosts that want to see lines as they happen.
  // `text` is the message as written, its control characters escaped.
  // `ctx` is handed back unchanged.
  using Observer = void (*)(void* ctx, int level, const char* file, int line, const char* text);

  static CLogMessage* GetInstance();

  void log(int level, const char* file, int line, const char* format, ...) SV_PRINTF_LIKE(5, 6);
  void WriteLogMessage(const std::string& text, int level);

  void SetEchoToStderr(bool echo);
  // Size of one log file and how many rotated files are kept beside it.
  void SetRotation(std::size_t maxBytes, std::size_t maxFiles);
  void SetObserver(Observer observer, void* ctx);
  // Where the current log file lies (empty before the first line).
  std::string LogFilePath() const;

  CLogMessage(const CLogMessage&) = delete;
  CLogMessage& operator=(const CLogMessage&) = delete;

 private:
  friend class CLogHold;
  CLogMessage();
  ~CLogMessage();
  void Write(int level, const char* file, int line, const std::string& text);
  // One line to the file, stderr and the observer; the caller holds the
  // lock.
  void Emit(int level, const char* file, int line, const std::string& text);

  struct Impl;
  Impl* m_pImpl;
};

// Holds the lines this thread logs while work for several commands is done
// together, each in the section of the command it was logged for, and
// writes them section by section when it goes: every command's lines in
// the order that command alone would have written them, each section's
// lines in one write to the file. One hold per thread at a time.
class ORU_API CLogHold {
 public:
  CLogHold();
  ~CLogHold();
  CLogHold(const CLogHold&) = delete;
  CLogHold& operator=(const CLogHold&) = delete;

  // The thread's later lines belong to `section`; nothing without a hold.
  static void Select(std::size_t section);

 private:
  struct Line {
    int level;
    std::string file;
    bool hasFile;
    int line;
    std::string text;
  };
  friend class CLogMessage;
  void Add(int level, const char* file, int line, const std::string& text);

  std::vector<std::vector<Line>> m_sections;
  std::size_t m_current = 0;
  CLogHold* m_outer;
};

}  // namespace oru
