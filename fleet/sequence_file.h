// F/management/seq/ID: the last sequence given to a command for agent ID.
#pragma once

#include <cstdint>
#include <string>

#include "wire/result.h"

namespace sorvane::fleet {

// Holds the file's lock from Open to its end, so that sends to one agent
// are numbered and published in one order.
class SequenceFile {
 public:
  static Result<SequenceFile> Open(const std::string& path);
  ~SequenceFile();
  SequenceFile(SequenceFile&& other) noexcept : path_(std::move(other.path_)), fd_(other.fd_) { other.fd_ = -1; }
  SequenceFile(const SequenceFile&) = delete;
  SequenceFile& operator=(const SequenceFile&) = delete;
  SequenceFile& operator=(SequenceFile&&) = delete;

  // The next sequence, on disk before it is returned: a number is never
  // given twice, whatever happens to the publish that uses it.
  Result<std::uint64_t> Next();

 private:
  SequenceFile(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}
  std::string path_;
  int fd_;
};

}  // namespace sorvane::fleet
