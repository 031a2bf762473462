// A line on stderr, rewritten every second while a long command runs, when
// stderr is a terminal: whoever watches sees that it works and how far it
// has come. Scripts and logs (stderr not a terminal) get nothing.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace svhost {

class ProgressLine {
 public:
  // `what` names the command; `describe`, called on the line's own thread
  // once a second, says how far it is ("12 records left").
  ProgressLine(std::string what, std::function<std::string()> describe);
  // Stops, and clears the line.
  ~ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

 private:
  void Run();

  std::string m_what;
  std::function<std::string()> m_describe;
  std::chrono::steady_clock::time_point m_started = std::chrono::steady_clock::now();
  std::mutex m_mutex;
  std::condition_variable m_wake;
  bool m_stop = false;
  std::size_t m_shown = 0;  // the length of the line on the terminal
  std::thread m_thread;
};

}  // namespace svhost
