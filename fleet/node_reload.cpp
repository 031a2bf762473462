/*
 * Sends SIGHUP to the fleet's running nodes, found through the pid files in their folders. Nodes
 * that are not running are skipped, but a bad pid file or a refused signal ends the loop with an
 * Error, when lower-numbered nodes may already have been signalled.
 */
#include "node_reload.h"

#include <sys/types.h>
#include <unistd.h>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstring>

#include "wire/file_io.h"
#include "wire/layout.h"

namespace sorvane::fleet {

namespace {

// A stale pid file may name another program by now: only a nats-server is
// signalled.
bool IsNatsServer(pid_t pid) {
  // The kernel ends comm with a line break and cuts names to 15 characters; this one has 11, so it
  // compares whole.
  Result<std::string> comm = wire::ReadSmallFile("/proc/" + std::to_string(pid) + "/comm");
  return comm && comm.value() == "nats-server\n";
}

}  // namespace

Result<int> ReloadNodes(const std::string& fleet_dir, int nodes) {
  int signalled = 0;
  for (int k = 1; k <= nodes; ++k) {
    const std::string pid_path = wire::PathJoin(wire::NodeDir(fleet_dir, k), wire::kPidFile);
    if (::access(pid_path.c_str(), F_OK) != 0 && errno == ENOENT) continue;  // never started
    Result<std::string> text = wire::ReadSmallFile(pid_path);
    if (!text) return Error{text.error()};
    std::string_view digits = text.value();
    while (!digits.empty() && (digits.back() == '\n' || digits.back() == ' ')) digits.remove_suffix(1);
    pid_t pid = 0;
    auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
    // The pointer check refuses trailing text such as "12ab". To kill, 0 and negative numbers mean
    // process groups, and 1 is init.
    if (ec != std::errc() || ptr != digits.data() + digits.size() || pid <= 1) {
      return Error{pid_path + ": not a process id"};
    }
    if (!IsNatsServer(pid)) continue;  // stopped
    if (::kill(pid, SIGHUP) != 0) {
      // The process ended between the name check and the signal, so it counts as stopped.
      if (errno == ESRCH) continue;
      return Error{pid_path + ": cannot signal " + std::to_string(pid) + ": " + std::strerror(errno)};
    }
    ++signalled;
  }
  return signalled;
}

}  // namespace sorvane::fleet
