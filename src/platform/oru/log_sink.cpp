#include "platform/oru/log_sink.h"

#include <cstdint>
#include <utility>

#include "platform/oru/log_file.h"

namespace oru::detail {

namespace {

// The log folder, held: the agent's own, reached through no link of
// another user, and closed to others. A folder of anyone else is refused
// before anything is written in it.
int OpenLogFolder(IFileSystem& fs, const std::string& logDir, CFsHandle& dir) {
  int err = fs.OpenDirectory(logDir, FsLinks::FollowTrusted, nullptr, dir);
  bool made = false;
  if (fs.IsMissing(err)) {
    // 0700 whatever the umask; one that someone else made meanwhile is
    // judged below like any other.
    made = fs.MakeDirectory(logDir, true) == 0;
    err = fs.OpenDirectory(logDir, FsLinks::FollowTrusted, nullptr, dir);
  }
  if (err != 0) return err;
  FsInfo info;
  if (const int infoErr = fs.InfoOf(dir, info)) return infoErr;
  if (info.kind != FsInfo::Directory || !info.trustedOwner) return fs.NotAFileCode();
  // A new folder gets its private access list at once (Windows would have
  // it inherit its parent's); an old one only when others could write.
  if ((made || info.othersCanWrite) && fs.MakePrivate(dir) != 0 && info.othersCanWrite) return fs.NotAFileCode();
  return 0;
}

}  // namespace

std::shared_ptr<LogFileSink> LogFileSink::Open(IFileSystem& fs, const std::string& logDir, const std::string& name,
                                               std::size_t maxBytes, std::size_t maxFiles) {
  auto sink = std::make_shared<LogFileSink>(fs, logDir, name, maxBytes, maxFiles);
  if (sink->Reopen(false) != 0) return nullptr;
  return sink;
}

LogFileSink::LogFileSink(IFileSystem& fs, std::string logDir, std::string name, std::size_t maxBytes,
                         std::size_t maxFiles)
    : m_fs(fs), m_logDir(std::move(logDir)), m_name(std::move(name)), m_maxBytes(maxBytes), m_maxFiles(maxFiles) {}

int LogFileSink::Reopen(bool rotate) {
  m_file.reset();
  CFsHandle dir;
  if (const int err = OpenLogFolder(m_fs, m_logDir, dir)) return err;
  if (rotate) {
    // Renames inside the held folder: an entry there, a link included, is
    // moved or replaced itself, never what it points to.
    for (std::size_t i = m_maxFiles; i > 0; --i) m_fs.RenameAt(dir, NameOf(i - 1), dir, NameOf(i));
    if (m_maxFiles == 0) m_fs.RemoveAt(dir, m_name);
  }
  return OpenFile(dir);
}

int LogFileSink::OpenFile(const CFsHandle& dir) {
  CFsHandle file;
  int err = OpenLogFileAt(dir, m_name, file);
  FsInfo info;
  if (err == 0) err = m_fs.InfoOf(file, info);
  // A second name would let whoever made it read or swap the log; a file
  // of someone else's is none of the agent's to write.
  if (err == 0 && (info.kind != FsInfo::File || info.links != 1 || !info.trustedOwner)) err = m_fs.NotAFileCode();
  if (err != 0) return err;
  RestrictLogFile(file);
  m_size = static_cast<std::size_t>(info.size);
  m_file = std::move(file);
  return 0;
}

std::string LogFileSink::NameOf(std::size_t index) const {
  if (index == 0) return m_name;
  // spdlog's split: the extension is the last dot's, unless the name
  // starts with it or has none.
  const std::string::size_type dot = m_name.rfind('.');
  if (dot == std::string::npos || dot == 0 || dot == m_name.size() - 1) return m_name + "." + std::to_string(index);
  return m_name.substr(0, dot) + "." + std::to_string(index) + m_name.substr(dot);
}

void LogFileSink::Gather(bool on) {
  m_gather = on;
  if (!on) WriteGathered();
}

void LogFileSink::WriteGathered() {
  if (m_gathered.empty()) return;
  const auto count = static_cast<std::uint32_t>(m_gathered.size());
  if (m_file.valid() && m_fs.Write(m_file, m_gathered.data(), count) == 0) m_size += count;
  m_gathered.clear();
}

void LogFileSink::sink_it_(const spdlog::details::log_msg& msg) {
  spdlog::memory_buf_t formatted;
  formatter_->format(msg, formatted);
  // As spdlog's rotating sink: rotate when the line would pass the limit,
  // unless the file is really empty (a full disk). The lines gathered go
  // first, into the file they belong to.
  if (m_file.valid() && m_size + m_gathered.size() + formatted.size() > m_maxBytes) {
    WriteGathered();
    std::int64_t real = 0;
    if (m_size + formatted.size() > m_maxBytes && m_fs.SizeOf(m_file, real) == 0 && real > 0) Reopen(true);
  }
  // A log that could not be made again after a rotation is tried anew.
  if (!m_file.valid() && Reopen(false) != 0) return;
  m_gathered.append(formatted.data(), formatted.size());
  if (!m_gather) WriteGathered();
}

}  // namespace oru::detail
