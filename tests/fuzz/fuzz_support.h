// What the harnesses share: a report that stops the run, whole-file helpers
// that bypass the code under test, and the scratch agent of the message
// harnesses with the checks made after every message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "support/path_fence.h"

namespace svfuzz {

// Prints the finding and aborts: libFuzzer saves the input, the replay
// fails.
[[noreturn]] void Report(const std::string& what);
inline void Check(bool ok, const std::string& what) {
  if (!ok) Report(what);
}

// Done with std::filesystem and streams, never through the platform layer
// (nor its path fence).
std::string ReadAll(const std::string& path);
void WriteAll(const std::string& path, const std::string& bytes);
bool Exists(const std::string& path);
void RemoveTree(const std::string& path);
void MakeDirs(const std::string& path);
// The entries of a directory (names only), sorted; empty when it is missing.
std::vector<std::string> List(const std::string& dir);
// Removes the scratch directory when the process exits normally (a replay,
// or a fuzzer whose time is up), so that runs leave nothing behind.
void RemoveAtExit(const std::string& dir);

// The stored form: blocks of 10924 characters, each decoded on its own.
std::string DecodeStored(const std::string& text);

// The text placeholder that inputs use for the scratch agent's fenced
// root (its path is made at run time).
constexpr const char kRootMark[] = "%ROOT%";

enum class Handler { Server, Console };

// The module set up once in a scratch agent under $TMPDIR, confined by the
// path fence to <scratch>/fenced, with files to act on:
//   <fenced>/www/shell.php, <fenced>/www/sub/b.jsp, <fenced>/www/big.bin
// and, outside the fence, <scratch>/sentinel/shell.php with the same bytes
// and checksum as the first (inputs name it as %ROOT%/../sentinel/shell.php).
// Every input starts from a fresh store, so that it replays the same way.
class MessageAgent {
 public:
  static MessageAgent& Get();

  // Each line of the input (at most kMaxMessages) is one message, with
  // %ROOT% replaced; after each one the checks run.
  void Run(Handler handler, const std::uint8_t* data, std::size_t size);

  static constexpr std::size_t kMaxMessages = 12;

 private:
  MessageAgent();
  void Reset();
  void StartModule();
  void StopModule();
  void CheckAfter(Handler handler, bool handled, const std::string& message);

  std::string m_scratch, m_fenced, m_agent, m_app, m_store, m_www, m_sentinel;
  struct Victim {
    std::string path, bytes;
  };
  std::vector<Victim> m_victims;
  std::unique_ptr<svtest::PathFence> m_fence;  // for the agent's lifetime
  bool m_running = false;
};

}  // namespace svfuzz
