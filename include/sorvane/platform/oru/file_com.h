// A file, opened by one object and closed when the object goes. Failures
// keep the platform's own error code for getError(): the Windows error code
// on Windows, errno on Linux.
//
// Permission words use the four groups of read/write/execute bits
// 0x4000/0x2000/0x1000 (owner), 0x0400/0x0200/0x0100 (user),
// 0x0040/0x0020/0x0010 (group) and 0x0004/0x0002/0x0001 (other); 0x2222 are
// the write bits. On Linux they map onto the mode (owner and user both
// stand for the file's owner); on Windows the write bits stand for the
// absence of the read-only attribute.
//
// A CFileCom works by name. It serves the agent's own files (the store's
// database and white list, the whole-file helpers) and reads whose result
// is checked anyway; files in folders that others can write to are reached
// through file_system.h, by descriptor.
#pragma once

#include <cstdint>
#include <string>

#include "platform/export.h"

namespace oru {

enum FileComOpenFlag {
  FileComReadOnly = 1,   // an existing file, for reading
  FileComWriteOnly = 2,  // created when missing, for writing
  FileComReadWrite = 3,  // created when missing, for reading and writing
};

class ORU_API CFileCom {
 public:
  explicit CFileCom(const std::string& path);
  ~CFileCom();
  CFileCom(CFileCom&& other) noexcept;
  CFileCom& operator=(CFileCom&& other) noexcept;
  CFileCom(const CFileCom&) = delete;
  CFileCom& operator=(const CFileCom&) = delete;

  // Opening never truncates: callers that replace a file remove it first.
  bool open(int flag);
  bool isOpen() const;
  void close();
  // -1 when the size cannot be had.
  std::int64_t size();
  // Transfer exactly `count` bytes; `done` says how many went. Fewer than
  // `count` (end of file, full disk) is a failure.
  bool read(void* buffer, std::uint32_t count, std::uint32_t& done);
  bool write(const void* buffer, std::uint32_t count, std::uint32_t& done);
  // Forces what was written, and the file's directory entry, onto stable
  // storage.
  bool flush();
  // Asks the system to start writing what was written so far to the disk,
  // without waiting for it, so that a later flush() has less left to do.
  // Only a hint: it reports nothing, and flush() still decides.
  void startFlush();

  bool exists() const;
  bool remove();
  int getError() const { return m_nError; }

  std::uint32_t GetPermissions();
  bool SetPermissions(std::uint32_t word);

  const std::string& path() const { return m_strPath; }

 private:
  std::string m_strPath;
  std::intptr_t m_hFile;  // a HANDLE on Windows, a descriptor on Linux
  int m_nError;
};

}  // namespace oru
