#include "host/progress_line.h"

#include <cstdio>

#include "host/stdio_mode.h"

namespace svhost {

ProgressLine::ProgressLine(std::string what, std::function<std::string()> describe)
    : m_what(std::move(what)), m_describe(std::move(describe)) {
  if (StderrIsTerminal()) m_thread = std::thread(&ProgressLine::Run, this);
}

ProgressLine::~ProgressLine() {
  if (!m_thread.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stop = true;
  }
  m_wake.notify_all();
  m_thread.join();
  // Spaces rather than an escape sequence: every console understands them.
  if (m_shown > 0) std::fprintf(stderr, "\r%s\r", std::string(m_shown, ' ').c_str());
  std::fflush(stderr);
}

void ProgressLine::Run() {
  std::unique_lock<std::mutex> lock(m_mutex);
  while (!m_wake.wait_for(lock, std::chrono::seconds(1), [this] { return m_stop; })) {
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - m_started).count();
    const std::string line =
        "sorvane-host: " + m_what + " running for " + std::to_string(seconds) + " s, " + m_describe();
    // What is longer than the line before covers it; what is shorter is padded.
    const std::size_t pad = m_shown > line.size() ? m_shown - line.size() : 0;
    std::fprintf(stderr, "\r%s%s", line.c_str(), std::string(pad, ' ').c_str());
    std::fflush(stderr);
    m_shown = line.size();
  }
}

}  // namespace svhost
