// The Base64 codec of the stored format against OpenSSL's, one 8192-byte
// block (the store's unit) at a time.
#include <openssl/evp.h>

#include <benchmark/benchmark.h>

#include <string>

#include "files/stored_format.h"
#include "support/bench_agent.h"

namespace {

// 8192 bytes are 2730 groups of three and two bytes over, so the Base64 text has 2731 groups of
// four characters, 10924 in all, the last one a '='.
constexpr std::size_t kBlock = 8192;

// The block and its text, made once: the codec needs no store.
struct CodecSetup {
  std::string block = svbench::Pattern(kBlock, 3);
  std::string text = sv_files::EncodeBlock(block);
};

void BM_FileDataEncode(benchmark::State& state) {
  const CodecSetup s;
  for (auto _ : state) {
    // The string is made anew in each pass, so its allocation is timed too; the OpenSSL loops
    // write into one buffer set up before the loop.
    std::string text = sv_files::EncodeBlock(s.block);
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBlock));
}

void BM_OpenSSL_EncodeBlock(benchmark::State& state) {
  const CodecSetup s;
  std::string text(s.text.size() + 1, '\0');  // EVP_EncodeBlock ends the text with a NUL
  for (auto _ : state) {
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(&text[0]),
                                  reinterpret_cast<const unsigned char*>(s.block.data()), static_cast<int>(kBlock));
    benchmark::DoNotOptimize(n);
    // Only n goes to DoNotOptimize, so this makes the compiler count the buffer's bytes as used
    // and keep the writes.
    benchmark::ClobberMemory();
  }
  // Compared once after the loop, outside the timing, and without the closing NUL.
  if (text.compare(0, s.text.size(), s.text) != 0) state.SkipWithError("OpenSSL's text differs from ours");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBlock));
}

void BM_FileDataDecode(benchmark::State& state) {
  const CodecSetup s;
  for (auto _ : state) {
    std::string bytes = sv_files::DecodeBlock(s.text);
    benchmark::DoNotOptimize(bytes.data());
  }
  if (sv_files::DecodeBlock(s.text) != s.block) state.SkipWithError("decoding does not give the block back");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBlock));
}

void BM_OpenSSL_DecodeBlock(benchmark::State& state) {
  const CodecSetup s;
  // 10924 / 4 * 3 = 8193, one more than the block: EVP_DecodeBlock writes a zero byte for the '='
  // as well, so the check below takes the first 8192 bytes alone.
  std::string bytes(s.text.size() / 4 * 3, '\0');
  for (auto _ : state) {
    const int n =
        EVP_DecodeBlock(reinterpret_cast<unsigned char*>(&bytes[0]),
                        reinterpret_cast<const unsigned char*>(s.text.data()), static_cast<int>(s.text.size()));
    benchmark::DoNotOptimize(n);
    benchmark::ClobberMemory();
  }
  if (bytes.compare(0, kBlock, s.block) != 0) state.SkipWithError("OpenSSL's bytes differ from the block");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBlock));
}

}  // namespace

BENCHMARK(BM_FileDataEncode);
BENCHMARK(BM_OpenSSL_EncodeBlock);
BENCHMARK(BM_FileDataDecode);
BENCHMARK(BM_OpenSSL_DecodeBlock);
