/*
 * Sets up what a benchmark runs in: a scratch directory, moved off tmpfs when the usual base is
 * one, an agent tree inside it, and the module started on top. The objects must nest in that
 * order, since BenchAgent sets the process-wide application path that the module is set up under.
 * On the way out the module shuts down first, then the path is reset, and the tree is deleted
 * last. The remaining functions write, read, warm and remove the files that are measured.
 */
#include "support/bench_agent.h"

#include <sys/vfs.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "module/sorvane.h"
#include "platform/oru/dir_com.h"

namespace fs = std::filesystem;

namespace svbench {

namespace {

constexpr long kTmpfsMagic = 0x01021994;
constexpr std::size_t kChunk = 1 << 20;

bool IsMemoryFileSystem(const std::string& dir) {
  struct statfs info {};
  // A failed statfs counts as "not in memory": the base is kept, and an unusable one shows up when
  // ScratchDir tries to create in it.
  if (statfs(dir.c_str(), &info) != 0) return false;
  return static_cast<long>(info.f_type) == kTmpfsMagic;
}

std::string BesideProgram() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return "scratch";
  // /b/bin/prog gives /b/scratch: the first parent_path drops the program, the second drops bin.
  return (exe.parent_path().parent_path() / "scratch").string();
}

}  // namespace

std::string ScratchBase() {
  const char* env = std::getenv("TMPDIR");
  std::string base = env != nullptr && *env != '\0' ? env : "/tmp";
  if (IsMemoryFileSystem(base)) {
    base = BesideProgram();
    fs::create_directories(base);
  }
  return base;
}

ScratchDir::ScratchDir() {
  static std::atomic<unsigned> counter{0};
  const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  const fs::path base = ScratchBase();
  for (int attempt = 0; attempt < 100 && m_root.empty(); ++attempt) {
    std::ostringstream name;
    // The process id separates concurrent runs and the counter separates objects within one run.
    name << "sorvane-bench-" << getpid() << "-" << stamp << "-" << counter++;
    std::error_code ec;
    // create_directory gives false for a directory that already exists, so an existing one is
    // never adopted; the next attempt has a new counter value.
    if (fs::create_directory(base / name.str(), ec)) m_root = (base / name.str()).string();
  }
  if (m_root.empty()) throw std::runtime_error("cannot create a scratch directory under " + base.string());
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  fs::remove_all(m_root, ec);
}

BenchAgent::BenchAgent() {
  // m_dir is declared before the path strings, so it is ready here and is destroyed after the
  // destructor's body has run.
  m_agent = m_dir.Path("agent");
  m_app = m_agent + "/bin/x64";
  m_store = m_agent + "/globalcfg";
  fs::create_directories(m_app);
  fs::create_directories(m_store);
  oru::CDirCom::SetCurrentAppPath(m_app);
}

BenchAgent::~BenchAgent() { oru::CDirCom::SetCurrentAppPath(""); }

ModuleSession::ModuleSession() {
  m_sorvane = CSingleton<CSorvane>::NewInstance();
  // When Init fails m_store stays null, which is what Ok() tests; the destructor still shuts the
  // module down.
  if (m_sorvane->Init()) m_store = CSingleton<CSorvanePrivate>::GetInstance();
}

ModuleSession::~ModuleSession() { ShutDownModule(m_sorvane); }

void MakePatternFile(const std::string& path, std::uint64_t size, unsigned seed) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::uint64_t left = size;
  unsigned piece = 0;
  while (out && left > 0) {
    const std::size_t n = left < kChunk ? static_cast<std::size_t>(left) : kChunk;
    // Each chunk gets its own seed: file seed 1 starts at 7919 and seed 2 at 15838, so
    // neighbouring seeds share none until a file passes 7919 chunks.
    const std::string bytes = Pattern(n, seed * 7919u + piece++);
    out.write(bytes.data(), static_cast<std::streamsize>(n));
    left -= n;
  }
  out.close();
  // Checked after close, because buffered bytes may fail to be written only then.
  if (!out) throw std::runtime_error("cannot write " + path);
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void WarmFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> buffer(kChunk);
  // The last, short read sets the fail state but has gcount above 0; the read after it gets 0 and
  // ends the loop.
  while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0) {
  }
}

void RemoveFile(const std::string& path) {
  std::error_code ec;
  fs::remove(path, ec);
}

}  // namespace svbench
