#include "platform/oru/log_message.h"

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>

#include <spdlog/logger.h>

#include "platform/oru/agent_layout.h"
#include "platform/oru/dir_com.h"
#include "platform/oru/env.h"
#include "platform/oru/fs_entry.h"
#include "platform/oru/log_sink.h"
#include "platform/oru/sys_error.h"
#include "platform/oru/time_util.h"
#include "platform/oru/vformat.h"

namespace oru {

namespace {

constexpr std::size_t kDefaultMaxBytes = 4u * 1024u * 1024u;
constexpr std::size_t kDefaultMaxFiles = 3;
constexpr std::size_t kMaxRotatedFiles = 1000;  // each rotation renames them all

// Everything the logger keeps; reachable from ReleaseLogFile, which cannot
// name the private CLogMessage::Impl.
struct LogState {
  std::recursive_mutex mutex;
  std::shared_ptr<spdlog::logger> file;
  std::shared_ptr<detail::LogFileSink> fileSink;  // the file's, to gather lines
  std::string filePath;
  unsigned generation = 0;
  bool targeted = false;  // the file (or its absence) matches `generation`
  std::size_t maxBytes = kDefaultMaxBytes;
  std::size_t maxFiles = kDefaultMaxFiles;
  bool echo = false;
  CLogMessage::Observer observer = nullptr;
  void* observerCtx = nullptr;
  bool inObserver = false;

  void DropFile() {
    file.reset();
    fileSink.reset();
    filePath.clear();
    targeted = false;
  }

  // Opens <agent>/log/sorvane.log for the current program directory. The
  // agent directory itself is never created: without it there is no log.
  void Target() {
    DropFile();
    generation = CDirCom::AppPathGeneration();
    targeted = true;
    const CAgentLayout layout = CAgentLayout::OfCurrentProgram();
    if (!CDirCom(layout.AgentDir()).exists()) return;
    const std::string path = layout.LogFile();
    std::string logDir, name;
    if (!SplitParent(path, logDir, name)) return;
    try {
      // The log and its folder are no work of the module's: they go to the
      // platform itself, so that tests' wrappers of the Env neither count
      // nor fence them.
      auto sink = detail::LogFileSink::Open(PlatformEnv(), logDir, name, maxBytes, maxFiles);
      if (!sink) return;
      sink->set_pattern("%v");
      auto logger = std::make_shared<spdlog::logger>("sorvane", sink);
      logger->set_level(spdlog::level::trace);
      logger->flush_on(spdlog::level::trace);  // a crash must not cost lines
      logger->set_error_handler([](const std::string&) {});
      file = std::move(logger);
      fileSink = std::move(sink);
      filePath = path;
    } catch (...) {
      file.reset();
      fileSink.reset();
    }
  }
};

std::atomic<LogState*> g_state{nullptr};

const char* BaseName(const char* file) {
  if (file == nullptr) return "";
  const char* base = file;
  for (const char* p = file; *p != '\0'; ++p) {
    if (*p == '/' || *p == '\\') base = p + 1;
  }
  return base;
}

// Control bytes in a message are written as escapes, so that whatever a
// caller hands in (a path from the server, a system's error text) ends up
// on the one line its call makes and can never pass for a line of its own.
// Everything else, backslashes and the code page's upper half included,
// stays as it came.
bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7f; }

std::string EscapeControls(const std::string& text) {
  std::size_t first = 0;
  while (first < text.size() && !IsControl(static_cast<unsigned char>(text[first]))) ++first;
  if (first == text.size()) return text;
  static const char kHex[] = "0123456789abcdef";
  std::string out(text, 0, first);
  out.reserve(text.size() + 16);
  for (std::size_t i = first; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (!IsControl(c)) {
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0xf];
    }
  }
  return out;
}

std::string Timestamp() {
  const auto now = std::chrono::system_clock::now();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  std::int64_t seconds = ms / 1000;
  int millis = static_cast<int>(ms % 1000);
  if (millis < 0) {
    millis += 1000;
    seconds -= 1;
  }
  std::tm fields{};
  if (!CTimeUtil::LocalTime(seconds, fields)) return "0000-00-00 00:00:00.000";
  char text[64];
  const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &fields);
  std::snprintf(text + n, sizeof text - n, ".%03d", millis);
  return text;
}

}  // namespace

namespace detail {

void ReleaseLogFile() {
  LogState* state = g_state.load();
  if (state == nullptr) return;
  try {
    std::lock_guard<std::recursive_mutex> lock(state->mutex);
    state->DropFile();
  } catch (...) {
  }
}

}  // namespace detail

struct CLogMessage::Impl : LogState {};

CLogMessage* CLogMessage::GetInstance() {
  // Never destroyed: static destructors elsewhere may still log at exit.
  static CLogMessage* instance = new CLogMessage;
  return instance;
}

CLogMessage::CLogMessage() : m_pImpl(new Impl) { g_state.store(m_pImpl); }

CLogMessage::~CLogMessage() {
  g_state.store(nullptr);
  delete m_pImpl;
}

void CLogMessage::log(int level, const char* file, int line, const char* format, ...) {
  const int savedError = detail::LastSystemError();
  try {
    va_list args;
    va_start(args, format);
    std::string text = detail::VFormat(format, args);
    va_end(args);
    Write(level, file, line, text);
  } catch (...) {
  }
  detail::SetLastSystemError(savedError);
}

void CLogMessage::WriteLogMessage(const std::string& text, int level) {
  const int savedError = detail::LastSystemError();
  try {
    Write(level, nullptr, 0, text);
  } catch (...) {
  }
  detail::SetLastSystemError(savedError);
}

void CLogMessage::SetEchoToStderr(bool echo) {
  std::lock_guard<std::recursive_mutex> lock(m_pImpl->mutex);
  m_pImpl->echo = echo;
}

void CLogMessage::SetRotation(std::size_t maxBytes, std::size_t maxFiles) {
  try {
    std::lock_guard<std::recursive_mutex> lock(m_pImpl->mutex);
    m_pImpl->maxBytes = maxBytes == 0 ? 1 : maxBytes;
    m_pImpl->maxFiles = maxFiles > kMaxRotatedFiles ? kMaxRotatedFiles : maxFiles;
    m_pImpl->DropFile();  // reopened with the new limits by the next line
  } catch (...) {
  }
}

void CLogMessage::SetObserver(Observer observer, void* ctx) {
  std::lock_guard<std::recursive_mutex> lock(m_pImpl->mutex);
  m_pImpl->observer = observer;
  m_pImpl->observerCtx = ctx;
}

std::string CLogMessage::LogFilePath() const {
  try {
    std::lock_guard<std::recursive_mutex> lock(m_pImpl->mutex);
    return m_pImpl->filePath;
  } catch (...) {
    return std::string();
  }
}

namespace {
thread_local CLogHold* t_hold = nullptr;
}  // namespace

CLogHold::CLogHold() : m_outer(t_hold) { t_hold = this; }

CLogHold::~CLogHold() {
  t_hold = m_outer;
  CLogMessage* log = CLogMessage::GetInstance();
  const int savedError = detail::LastSystemError();
  LogState& s = *log->m_pImpl;
  for (const std::vector<Line>& section : m_sections) {
    try {
      std::lock_guard<std::recursive_mutex> lock(s.mutex);
      // A section's lines reach the file in one write, exactly as they
      // would one by one (rotation included); another thread's lines wait
      // for the lock and cannot come between them.
      std::shared_ptr<detail::LogFileSink> gathering;
      for (const Line& l : section) {
        // Emit may open the file anew (the first line, or the agent's
        // folder moved): the sink gathers from then on.
        if (gathering != s.fileSink) {
          if (gathering) gathering->Gather(false);
          gathering = s.fileSink;
          if (gathering) gathering->Gather(true);
        }
        try {
          log->Emit(l.level, l.hasFile ? l.file.c_str() : nullptr, l.line, l.text);
        } catch (...) {
        }
      }
      if (gathering) gathering->Gather(false);
    } catch (...) {
    }
  }
  detail::SetLastSystemError(savedError);
}

void CLogHold::Select(std::size_t section) {
  if (t_hold != nullptr) t_hold->m_current = section;
}

void CLogHold::Add(int level, const char* file, int line, const std::string& text) {
  if (m_sections.size() <= m_current) m_sections.resize(m_current + 1);
  m_sections[m_current].push_back({level, file != nullptr ? file : "", file != nullptr, line, text});
}

void CLogMessage::Write(int level, const char* file, int line, const std::string& raw) {
  if (t_hold != nullptr) {
    t_hold->Add(level, file, line, raw);
    return;
  }
  std::lock_guard<std::recursive_mutex> lock(m_pImpl->mutex);
  Emit(level, file, line, raw);
}

void CLogMessage::Emit(int level, const char* file, int line, const std::string& raw) {
  Impl& s = *m_pImpl;
  const std::string text = EscapeControls(raw);
  // Lines without a source (WriteLogMessage) carry no "name:line" field.
  std::string entry = Timestamp() + " [" + std::to_string(level) + "] ";
  const char* source = BaseName(file);
  if (*source != '\0') entry += std::string(source) + ":" + std::to_string(line) + " ";
  entry += text;

  if (!s.targeted || s.generation != CDirCom::AppPathGeneration()) s.Target();
  if (s.file) {
    try {
      s.file->log(spdlog::level::info, spdlog::string_view_t(entry.data(), entry.size()));
    } catch (...) {
    }
  }
  if (s.echo) {
    std::fprintf(stderr, "%s\n", entry.c_str());
    std::fflush(stderr);
  }
  // The observer runs under the lock, so that removing it is final; a line
  // it logs itself is written but not observed again. It sees the text as
  // the file has it, escapes and all.
  if (s.observer != nullptr && !s.inObserver) {
    s.inObserver = true;
    try {
      s.observer(s.observerCtx, level, file != nullptr ? file : "", line, text.c_str());
    } catch (...) {
    }
    s.inObserver = false;
  }
}

}  // namespace oru
