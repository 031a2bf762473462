// The stored format written to disk: CSorvanePrivate::FileEnDecodeToFile on a
// 64 MiB file, both ways, against a plain loop that reads the same source,
// writes as many bytes and flushes them.
//
// The store pauses for 10 ms after every 100th block so that a large file
// does not starve the host; those pauses are its duty, not its cost. They
// are taken out by counting: the number of pauses (blocks / 100) times the
// median length of one oru::CToolUtil::msleep(10), measured in the same
// process just before the timed runs. Manual timing carries the result.
#include <fcntl.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/oru/tool_util.h"
#include "support/bench_agent.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint64_t kFileSize = 64ull << 20;
constexpr std::uint64_t kPlainBlock = 8192;
constexpr std::uint64_t kEncodedBlock = 10924;
constexpr std::uint64_t kPauseEveryBlocks = 100;
constexpr unsigned kPauseMs = 10;

std::uint64_t SizeOf(const std::string& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  return ec ? 0 : static_cast<std::uint64_t>(size);
}

// The source files, made once: 64 MiB of pattern bytes and their stored form.
struct CodecFiles {
  svbench::ScratchDir dir;
  std::string plain = dir.Path("plain.bin");
  std::string encoded = dir.Path("encoded.b64");
  bool ok = false;
  CodecFiles() {
    svbench::MakePatternFile(plain, kFileSize, 11);
    svbench::BenchAgent agent;
    svbench::ModuleSession module;
    std::string err;
    ok = module.Ok() && module.Probe().FileEnDecodeToFile(plain, encoded, true, err);
  }
};

CodecFiles& Files() {
  static std::unique_ptr<CodecFiles> files(new CodecFiles);
  return *files;
}

double MedianPauseSeconds() {
  std::vector<double> lengths;
  for (int i = 0; i < 9; ++i) {
    const auto start = Clock::now();
    oru::CToolUtil::msleep(kPauseMs);
    lengths.push_back(std::chrono::duration<double>(Clock::now() - start).count());
  }
  std::sort(lengths.begin(), lengths.end());
  return lengths[lengths.size() / 2];
}

struct Direction {
  const std::string& src;
  std::uint64_t srcBlock;
  std::uint64_t destSize;
};

Direction DirectionOf(bool encode) {
  CodecFiles& f = Files();
  if (encode) return {f.plain, kPlainBlock, SizeOf(f.encoded)};
  return {f.encoded, kEncodedBlock, kFileSize};
}

void FileCodec(benchmark::State& state, bool encode) {
  if (!Files().ok) {
    state.SkipWithError("the source files could not be made");
    return;
  }
  const Direction d = DirectionOf(encode);
  svbench::BenchAgent agent;
  svbench::ModuleSession module;
  if (!module.Ok()) {
    state.SkipWithError("the module did not start");
    return;
  }
  CSorvanePrivateProbe probe = module.Probe();
  const std::string dest = agent.Path("dest");
  svbench::WarmFile(d.src);
  const std::uint64_t blocks = (SizeOf(d.src) + d.srcBlock - 1) / d.srcBlock;
  const std::uint64_t pauses = blocks / kPauseEveryBlocks;
  const double pause = MedianPauseSeconds();

  for (auto _ : state) {
    svbench::RemoveFile(dest);
    std::string err;
    const auto start = Clock::now();
    const bool ok = probe.FileEnDecodeToFile(d.src, dest, encode, err);
    const double spent = std::chrono::duration<double>(Clock::now() - start).count();
    if (!ok) {
      state.SkipWithError(("FileEnDecodeToFile failed: " + err).c_str());
      break;
    }
    state.SetIterationTime(spent - static_cast<double>(pauses) * pause);
  }
  if (SizeOf(dest) != d.destSize) state.SkipWithError("the written file has the wrong size");
  state.counters["pauses"] = static_cast<double>(pauses);
  state.counters["pause_ms"] = pause * 1e3;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * SizeOf(d.src)));
}

// Reads the source and writes as many bytes as the store writes, in large
// pieces, then fsync: what any copy of the data must spend.
void PlainLoop(benchmark::State& state, bool encode) {
  if (!Files().ok) {
    state.SkipWithError("the source files could not be made");
    return;
  }
  const Direction d = DirectionOf(encode);
  svbench::ScratchDir dir;
  const std::string dest = dir.Path("dest");
  svbench::WarmFile(d.src);
  const std::uint64_t srcSize = SizeOf(d.src);
  constexpr std::size_t kChunk = 1 << 20;
  std::vector<char> in(kChunk);
  std::vector<char> out(2 * kChunk, 'A');

  for (auto _ : state) {
    svbench::RemoveFile(dest);
    const auto start = Clock::now();
    const int src = ::open(d.src.c_str(), O_RDONLY | O_CLOEXEC);
    const int dst = ::open(dest.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    bool ok = src >= 0 && dst >= 0;
    std::uint64_t read = 0, written = 0;
    while (ok && read < srcSize) {
      const ssize_t n = ::read(src, in.data(), in.size());
      if (n <= 0) {
        ok = false;
        break;
      }
      read += static_cast<std::uint64_t>(n);
      // Output in step with the input: as many bytes as the store has
      // written by the same point.
      const std::uint64_t due = read == srcSize ? d.destSize : read * d.destSize / srcSize;
      while (ok && written < due) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(due - written, out.size()));
        const ssize_t w = ::write(dst, out.data(), want);
        if (w <= 0)
          ok = false;
        else
          written += static_cast<std::uint64_t>(w);
      }
    }
    ok = ok && ::fsync(dst) == 0;
    if (src >= 0) ::close(src);
    if (dst >= 0) ::close(dst);
    const double spent = std::chrono::duration<double>(Clock::now() - start).count();
    if (!ok) {
      state.SkipWithError("the plain loop failed");
      break;
    }
    state.SetIterationTime(spent);
  }
  if (SizeOf(dest) != d.destSize) state.SkipWithError("the plain loop wrote the wrong size");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * srcSize));
}

void BM_FileEnDecodeToFile_Encode(benchmark::State& state) { FileCodec(state, true); }
void BM_FileEnDecodeToFile_Decode(benchmark::State& state) { FileCodec(state, false); }
void BM_PlainCopy_Encode(benchmark::State& state) { PlainLoop(state, true); }
void BM_PlainCopy_Decode(benchmark::State& state) { PlainLoop(state, false); }

}  // namespace

BENCHMARK(BM_FileEnDecodeToFile_Encode)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PlainCopy_Encode)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FileEnDecodeToFile_Decode)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PlainCopy_Decode)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
