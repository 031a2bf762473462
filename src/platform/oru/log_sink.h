// The log's file for spdlog: the log folder reached by the walk and checked
// to be the agent's own, the log opened in that folder's handle without
// following links (made exclusively when missing), and rotated by renames
// inside the folder, checked again, by the names spdlog's rotating sink
// gives: sorvane.log, then sorvane.1.log (the newest rotated) up to
// sorvane.<max>.log. Nobody but the agent can then make the log write, or
// rotate, anywhere else. Between rotations only the file is held (Windows
// pins every folder of a walk while its handle lives). Private to the
// logger, which serialises the calls.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include <spdlog/details/null_mutex.h>
#include <spdlog/sinks/base_sink.h>

#include "platform/oru/file_system.h"

namespace oru::detail {

class LogFileSink final : public spdlog::sinks::base_sink<spdlog::details::null_mutex> {
 public:
  // The sink of the log `name` in the folder `logDir`, made (private to the
  // agent) when missing; null when there is no log to write: a folder that
  // is not the agent's own or is reached through another user's link, or a
  // log that is no regular file of the agent's own with one name.
  static std::shared_ptr<LogFileSink> Open(IFileSystem& fs, const std::string& logDir, const std::string& name,
                                           std::size_t maxBytes, std::size_t maxFiles);

  LogFileSink(IFileSystem& fs, std::string logDir, std::string name, std::size_t maxBytes, std::size_t maxFiles);

  // While on, lines are kept and written together: when it goes off, or
  // before a line that would rotate the file. The file gets the same bytes
  // and rotates at the same lines as one write a line would give it.
  void Gather(bool on);

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override;
  void flush_() override {}

 private:
  // Opens the folder and in it the current log, after moving each log one
  // name up (the oldest out) when `rotate`; 0 or the code that leaves no
  // file to write.
  int Reopen(bool rotate);
  int OpenFile(const CFsHandle& dir);
  // "sorvane.log" for 0, "sorvane.<index>.log" after.
  std::string NameOf(std::size_t index) const;
  // Writes the lines gathered, in one write.
  void WriteGathered();

  IFileSystem& m_fs;
  std::string m_logDir;
  CFsHandle m_file;
  std::string m_name;
  std::size_t m_maxBytes;
  std::size_t m_maxFiles;
  std::size_t m_size = 0;
  bool m_gather = false;
  std::string m_gathered;
};

}  // namespace oru::detail
