#include "files/stored_format.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "files/opened_path.h"
#include "platform/oru/algorithm_util.h"
#include "platform/oru/dir_com.h"
#include "platform/oru/file_info.h"
#include "platform/oru/file_system.h"
#include "platform/oru/md5.h"
#include "platform/oru/time_util.h"
#include "platform/oru/tool_util.h"

namespace {

const std::uint32_t kEncodeBlock = 8192;
const std::uint32_t kDecodeBlock = 10924;  // the encoded size of one full block
// A large file must not starve the host's other work.
const unsigned kPauseEveryBlocks = 100;
const unsigned kPauseMs = 10;

const char kNameAlphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz.";
const std::uint32_t kNameAlphabetSize = sizeof(kNameAlphabet) - 1;
const int kNameLength = 32;
const std::uint32_t kNameStart = 13;  // start of both the hash and the seed
const int kNameTries = 25;

// A double truncated toward zero to 64 bits; out of range it is the value
// the x86 conversion gives (the smallest integer), never undefined.
std::int64_t TruncToInt64(double value) {
  const double limit = 9223372036854775808.0;  // 2^63
  if (!(value > -limit && value < limit)) return INT64_MIN;
  return static_cast<std::int64_t>(value);
}

oru::Status Fail(const char* what, int code) { return oru::Status::Failure(what, code); }

}  // namespace

namespace sv_files {

std::string EncodeBlock(const std::string& data) { return oru::CAlgorithmUtil::toBase64(data); }

std::string DecodeBlock(const std::string& text) { return oru::CAlgorithmUtil::fromBase64(text); }

oru::Status CodeFileToFile(const std::string& src, const std::string& dest, bool encode) {
  oru::IFileSystem& fs = oru::FileSystem();
  OpenedFile in;
  if (const int code = OpenFileOf(src, oru::FsLinks::Follow, oru::IFileSystem::Access::Read, in)) {
    return Fail("src file open err:", code);
  }
  OpenedParent out;
  if (const int code = OpenParentOf(dest, oru::FsLinks::Follow, nullptr, out)) {
    return Fail("dest file open err:", code);
  }
  oru::FsInfo existing;
  if (const int code = fs.InfoAt(out.dir, out.name, existing)) return Fail("dest file r err:", code);
  if (existing.kind != oru::FsInfo::None) {
    if (const int code = fs.RemoveAt(out.dir, out.name)) return Fail("dest file r err:", code);
  }
  oru::CFsHandle file;
  if (const int code = fs.CreateFileAt(out.dir, out.name, file)) return Fail("dest file open err:", code);
  if (oru::Status coded = TransferCoded(in.file, in.seen.size, file, encode, nullptr); !coded.ok()) return coded;
  // The copy and its new name must survive a power cut.
  if (const int code = fs.Sync(file)) return Fail("dest file write err:", code);
  if (const int code = fs.Sync(out.dir)) return Fail("dest file write err:", code);
  return oru::Status();
}

oru::Status TransferCoded(const oru::CFsHandle& in, std::int64_t size, const oru::CFsHandle& out, bool encode,
                          oru::detail::Md5* plain) {
  oru::IFileSystem& fs = oru::FileSystem();
  const std::uint32_t block = encode ? kEncodeBlock : kDecodeBlock;
  if (size < 0) return Fail("src file getsize err:", fs.ChangedCode());

  // The blocks between two pauses move in one read and one write, through
  // buffers kept for the whole file: a write per block costs far more in
  // the system than the coding. Each block is still coded on its own,
  // exactly as EncodeBlock and DecodeBlock code it.
  const std::uint64_t total = static_cast<std::uint64_t>(size);
  const std::uint64_t group = std::uint64_t{block} * kPauseEveryBlocks;
  const std::size_t groupBytes = static_cast<std::size_t>(std::min<std::uint64_t>(total, group));
  const std::size_t codedBlock = encode ? (kEncodeBlock + 2) / 3 * 4 : kDecodeBlock / 4 * 3;
  std::vector<char> pieces(groupBytes);
  std::vector<char> coded((groupBytes + block - 1) / block * codedBlock);
  std::uint64_t processed = 0;
  unsigned blocks = 0;
  while (processed < total) {
    const std::uint32_t want = static_cast<std::uint32_t>(std::min<std::uint64_t>(total - processed, group));
    std::uint32_t got = 0;
    while (got < want) {
      std::uint32_t part = 0;
      const int code = fs.ReadAt(in, processed + got, pieces.data() + got, want - got, part);
      if (code != 0) return Fail("src file read err:", code);
      // The file shrank under the transfer.
      if (part == 0) return Fail("src file read err:", fs.ChangedCode());
      got += part;
    }
    if (encode && plain != nullptr) plain->Update(pieces.data(), got);
    std::size_t length = 0;
    for (std::uint32_t at = 0; at < got; at += block, ++blocks) {
      const std::size_t piece = std::min<std::size_t>(got - at, block);
      // Not validated: a damaged block decodes to nothing, and the next
      // block goes on.
      length += encode ? oru::CAlgorithmUtil::toBase64(pieces.data() + at, piece, coded.data() + length)
                       : oru::CAlgorithmUtil::fromBase64(pieces.data() + at, piece, coded.data() + length);
    }
    if (!encode && plain != nullptr) plain->Update(coded.data(), length);
    if (out.valid()) {
      if (const int code = fs.Write(out, coded.data(), static_cast<std::uint32_t>(length))) {
        return Fail("dest file write err:", code);
      }
    }
    processed += got;
    if (blocks % kPauseEveryBlocks == 0) {
      // The disk may as well work while the host has its turn.
      if (out.valid()) fs.StartWriteback(out);
      oru::CToolUtil::msleep(kPauseMs);
    }
  }
  return oru::Status();
}

namespace {

// The drawing of a name, passing over those `taken` says are taken.
template <typename Taken>
std::string DrawStoredName(const std::string& seedText, const Taken& taken) {
  // The bytes count as signed chars, so those from 128 up are negative.
  std::uint32_t hash = kNameStart;
  for (const char c : seedText) {
    const std::uint32_t byte = static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(c)));
    hash = (hash + byte) ^ byte;
  }

  std::uint32_t seed = kNameStart;
  std::string name;
  for (int attempt = 0; attempt < kNameTries; ++attempt) {
    const std::int64_t now = oru::CTimeUtil::GetCurrentDataTime().ToTime_t();
    const double thread = static_cast<double>(oru::CThreadUtil::GetCurrentThreadId());
    const std::int64_t spread = TruncToInt64(std::pow(thread, 2.0));
    // The seed carries over, so a name that is taken leads to another.
    seed += static_cast<std::uint32_t>(static_cast<std::uint64_t>(now)) +
            static_cast<std::uint32_t>(static_cast<std::uint64_t>(spread));
    std::srand(seed);
    name.clear();
    for (int i = 0; i < kNameLength; ++i) {
      const std::uint32_t r = static_cast<std::uint32_t>(std::rand());
      name.push_back(kNameAlphabet[(r + hash + seed) % kNameAlphabetSize]);
    }
    // Windows drops a trailing full stop from file names, so such a name
    // would not be the name of the file on disk: it is passed over like a
    // name that is taken.
    if (name.back() == '.') continue;
    if (!taken(name)) return name;
  }
  return std::string();
}

}  // namespace

std::string RandomStoredName(const std::string& dir, const std::string& seedText) {
  const oru::CDirCom where(dir);
  return DrawStoredName(seedText,
                        [&](const std::string& name) { return oru::CFileInfo::exists(where.absoluteFilePath(name)); });
}

std::string RandomStoredName(const oru::CFsHandle& dir, const std::string& seedText) {
  // An entry that cannot be looked at counts as taken: another name is
  // drawn.
  return DrawStoredName(seedText, [&](const std::string& name) {
    oru::FsInfo info;
    return oru::FileSystem().InfoAt(dir, name, info) != 0 || info.kind != oru::FsInfo::None;
  });
}

}  // namespace sv_files
