/*
 * Moves whole files between disk and a string in chunks, sleeping briefly now and then so that a
 * long transfer does not hog the host. Both directions share the chunk arithmetic and the same
 * ending: success only if the byte count reaches the full length, otherwise a failure carrying the
 * file object's error text.
 */
#include "files/whole_file.h"

#include <algorithm>
#include <cstdint>

#include "platform/oru/file_com.h"
#include "platform/oru/tool_util.h"

namespace sv_files {

namespace {

const std::uint32_t kWriteChunk = 16384;
const std::uint32_t kReadChunk = 16384;
// Long transfers give the rest of the host a moment now and then.
const unsigned kYieldEveryChunks = 50;
const unsigned kYieldMs = 1;

// The result never exceeds `chunk`, so the narrowing cast loses nothing: 40000 bytes go as 16384,
// 16384 and 7232.
std::uint32_t ChunkOf(std::uint64_t remaining, std::uint32_t chunk) {
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(remaining, chunk));
}

}  // namespace

oru::Status WriteWholeFile(const std::string& path, const std::string& content) {
  oru::CFileCom file(path);
  // Opening does not truncate: an old file goes first.
  if (file.exists() && !file.remove()) return oru::Status::Failure("WriteNewFile,remove old err : ", file.getError());
  if (file.open(oru::FileComReadWrite)) {
    std::uint64_t offset = 0;
    unsigned chunks = 0;
    while (offset < content.size()) {
      const std::uint32_t want = ChunkOf(content.size() - offset, kWriteChunk);
      std::uint32_t done = 0;
      // A short write counts as a failure; it is not resumed.
      if (!file.write(content.data() + offset, want, done) || done < want) break;
      offset += done;
      if (++chunks % kYieldEveryChunks == 0) oru::CToolUtil::msleep(kYieldMs);
    }
    // Empty content skips the loop and succeeds here with 0 == 0, once the file is open.
    if (offset == content.size()) return oru::Status();
  }
  // What was written stays.
  return oru::Status::Failure("WriteNewFile Fail : ", file.getError());
}

oru::Status ReadWholeFile(const std::string& path, std::string& content) {
  oru::CFileCom file(path);
  std::string buffer(kReadChunk, '\0');
  content.clear();
  if (file.open(oru::FileComReadOnly)) {
    // The size is taken once: bytes added later are not read, and a file that shrinks meanwhile
    // ends in failure with the part read left in `content`.
    const std::int64_t size = file.size();
    if (size >= 0) {
      const std::uint64_t total = static_cast<std::uint64_t>(size);
      std::uint64_t got = 0;
      unsigned chunks = 0;
      while (got < total) {
        const std::uint32_t want = ChunkOf(total - got, kReadChunk);
        std::uint32_t done = 0;
        if (!file.read(&buffer[0], want, done) || done < want) break;
        content.append(buffer.data(), done);
        got += done;
        if (++chunks % kYieldEveryChunks == 0) oru::CToolUtil::msleep(kYieldMs);
      }
      if (got == total) return oru::Status();
    }
  }
  return oru::Status::Failure("ReadFullFile Fail : ", file.getError());
}

}  // namespace sv_files
