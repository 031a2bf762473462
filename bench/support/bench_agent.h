// What the benchmarks share: a scratch agent installation on a real disk,
// the module set up in it, and files of a given size.
//
// The store's private members are reached through CSorvanePrivateProbe from
// tests/support/store_probe.h (included here, through sv_shared_support), so
// that the whole benchmark program has one definition of that class.
#pragma once

#include <cstdint>
#include <string>

#include "support/store_probe.h"
#include "support/test_text.h"

namespace svbench {

// The folder scratch directories go in: $TMPDIR, else /tmp, unless that is
// a memory file system (flush timings would mean nothing there); then
// <build>/scratch beside the program's bin/ folder.
std::string ScratchBase();

// A fresh empty directory under ScratchBase(), removed with everything in it
// when the object goes.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& Root() const { return m_root; }
  std::string Path(const std::string& rel) const { return m_root + "/" + rel; }

 private:
  std::string m_root;
};

// A scratch agent: <root>/agent/bin/x64 is made the program's directory, so
// the store lies under <root>/agent/globalcfg. The program's directory goes
// back to its own when the object goes.
class BenchAgent {
 public:
  BenchAgent();
  ~BenchAgent();
  BenchAgent(const BenchAgent&) = delete;
  BenchAgent& operator=(const BenchAgent&) = delete;

  const std::string& Root() const { return m_dir.Root(); }
  const std::string& AgentDir() const { return m_agent; }
  const std::string& AppDir() const { return m_app; }
  const std::string& StoreRoot() const { return m_store; }
  std::string Path(const std::string& rel) const { return m_dir.Path(rel); }

 private:
  ScratchDir m_dir;
  std::string m_agent, m_app, m_store;
};

// The module set up as a host does it (CSorvane::Init) in the current agent
// directory, shut down again when the object goes.
class ModuleSession {
 public:
  ModuleSession();
  ~ModuleSession();
  ModuleSession(const ModuleSession&) = delete;
  ModuleSession& operator=(const ModuleSession&) = delete;

  // False when Init failed; Store() is then null.
  bool Ok() const { return m_store != nullptr; }
  CSorvanePrivate* Store() const { return m_store; }
  CSorvanePrivateProbe Probe() const { return CSorvanePrivateProbe(m_store); }

 private:
  CSorvane* m_sorvane = nullptr;
  CSorvanePrivate* m_store = nullptr;
};

// Bytes of a recognisable pattern, different for each seed: the store
// tests' generator.
using svtest::Pattern;
// Writes `size` pattern bytes to a new file, a chunk at a time (never the
// whole file in memory). Throws std::runtime_error when it cannot.
void MakePatternFile(const std::string& path, std::uint64_t size, unsigned seed);
void WriteFileBytes(const std::string& path, const std::string& bytes);
std::string ReadFileBytes(const std::string& path);
// Reads the whole file once so that it is in the page cache.
void WarmFile(const std::string& path);
// Removes a file if it is there.
void RemoveFile(const std::string& path);

}  // namespace svbench
