// The file checksum of quarantine and restore: oru::CAlgorithmUtil::
// GetFileMD5_ss (with the 10 units the store passes) against md5sum run as a
// process, on the same 256 MiB file in the page cache.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "platform/oru/algorithm_util.h"
#include "support/bench_agent.h"

extern char** environ;

namespace {

constexpr std::uint64_t kFileSize = 256ull << 20;
constexpr int kStoreBufferUnits = 10;

struct Md5File {
  svbench::ScratchDir dir;
  std::string path = dir.Path("big.bin");
  Md5File() { svbench::MakePatternFile(path, kFileSize, 5); }
};

Md5File& File() {
  static std::unique_ptr<Md5File> file(new Md5File);
  return *file;
}

// md5sum's digest of the file, read from its output; empty when it failed.
std::string Md5sumDigest(const std::string& path) {
  const std::string command = "md5sum '" + path + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return std::string();
  char line[128] = {};
  const bool got = std::fgets(line, sizeof line, pipe) != nullptr;
  const int status = ::pclose(pipe);
  if (!got || status != 0) return std::string();
  return std::string(line, 32);
}

// Runs md5sum on the file with its output thrown away; true when it ended well.
bool RunMd5sum(const std::string& path) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  const char* argv[] = {"md5sum", path.c_str(), nullptr};
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, "md5sum", &actions, nullptr, const_cast<char* const*>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BM_GetFileMD5_ss(benchmark::State& state) {
  const std::string& path = File().path;
  svbench::WarmFile(path);
  std::string digest;
  for (auto _ : state) {
    digest = oru::CAlgorithmUtil::GetFileMD5_ss(path, kStoreBufferUnits);
    benchmark::DoNotOptimize(digest.data());
  }
  if (oru::CAlgorithmUtil::toHex(digest) != Md5sumDigest(path)) state.SkipWithError("the digest differs from md5sum's");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileSize));
}

void BM_Md5sum(benchmark::State& state) {
  const std::string& path = File().path;
  svbench::WarmFile(path);
  for (auto _ : state) {
    if (!RunMd5sum(path)) {
      state.SkipWithError("md5sum failed");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileSize));
}

}  // namespace

BENCHMARK(BM_GetFileMD5_ss)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Md5sum)->UseRealTime()->Unit(benchmark::kMillisecond);
