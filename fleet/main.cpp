// sorvane-fleet: the management side of a fleet of agents over NATS
// JetStream. Exit status 0 done, 1 failed, 2 a usage error.
#include <atomic>
#include <charconv>
#include <csignal>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <nats/nats.h>

#include "commands.h"
#include "fleet_folder.h"
#include "management_connection.h"
#include "wire/conf.h"
#include "wire/names.h"

namespace fleet = sorvane::fleet;

namespace {

constexpr int kOk = 0, kFailed = 1, kUsage = 2;

const char kUsageText[] =
    "usage: sorvane-fleet init F --agents ID[,ID...] [--nodes N] [--port BASE]\n"
    "       sorvane-fleet add-agent F ID\n"
    "       sorvane-fleet --fleet F provision\n"
    "       sorvane-fleet --fleet F send ID JSON\n"
    "       sorvane-fleet --fleet F send-all JSON\n"
    "       sorvane-fleet --fleet F replies ID [--follow]\n"
    "       sorvane-fleet --fleet F status\n"
    "\n"
    "  init       make the fleet folder F: CA, certificates, signing key, node\n"
    "             configurations (N nodes, default 3; client ports BASE.., route\n"
    "             ports BASE+100.., BASE default 4222) and one folder per agent\n"
    "  add-agent  add agent ID to F; running nodes reload their permissions\n"
    "  provision  make the streams and each agent's consumer (again: no change)\n"
    "  send       sign JSON (a server document) for agent ID and publish it;\n"
    "             prints its message id\n"
    "  send-all   the same for every agent of the fleet\n"
    "  replies    print agent ID's replies as MSGID<tab>TYPE<tab>BODY; with\n"
    "             --follow, go on until SIGINT or SIGTERM\n"
    "  status     each agent's commands not yet acknowledged, and of those the\n"
    "             ones delivered and not acknowledged\n";

// Prints to stderr and gives the exit status back, so that a caller can report and leave in one
// return statement; Failed works the same way.
int UsageError(const std::string& text) {
  std::cerr << "sorvane-fleet: " << text << " (see sorvane-fleet --help)\n";
  return kUsage;
}

int Failed(const std::string& text) {
  std::cerr << "sorvane-fleet: " << text << "\n";
  return kFailed;
}

// The whole text must be a decimal int: "12x" stops at the x and gives nullopt, as do "", "+5" and
// a number too large for int. "-5" does parse, so range checks are left to the caller.
std::optional<int> ParseNumber(const std::string& text) {
  int value = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

int RunInit(const std::vector<std::string>& args) {
  // A flag in first place means that the folder was left out, as in "init --agents a".
  if (args.empty() || args[0].rfind("--", 0) == 0) return UsageError("init needs the fleet folder");
  fleet::InitOptions options;
  options.dir = args[0];
  bool have_agents = false;
  // After the folder come pairs of flag and value: for "F --agents a,b --nodes 1" i is 1, then 3.
  // A flag given twice keeps its last value.
  for (std::size_t i = 1; i < args.size(); i += 2) {
    const std::string& flag = args[i];
    if (i + 1 >= args.size()) return UsageError(flag + " needs a value");
    const std::string& value = args[i + 1];
    if (flag == "--agents") {
      options.agents = fleet::wire::SplitList(value);
      have_agents = true;
    } else if (flag == "--nodes" || flag == "--port") {
      std::optional<int> n = ParseNumber(value);
      if (!n) return UsageError(flag + " '" + value + "' is not a number");
      (flag == "--nodes" ? options.nodes : options.port) = *n;
    } else {
      return UsageError("init does not take '" + flag + "'");
    }
  }
  if (!have_agents || options.agents.empty()) return UsageError("init needs --agents ID[,ID...]");
  // InitFleet checks the ids and the shape too, but an error from there would exit with 1;
  // checking here makes bad arguments a usage error with status 2.
  for (const std::string& id : options.agents) {
    if (!fleet::wire::IsValidAgentId(id)) return UsageError("agent id '" + id + "' is not 1 to 32 of [A-Za-z0-9_-]");
  }
  fleet::Status shape = fleet::wire::CheckFleetShape(options.nodes, options.port);
  if (!shape) return UsageError(shape.error());
  fleet::Status s = fleet::InitFleet(options);
  if (!s) return Failed(s.error());
  std::cout << "fleet " << options.dir << ": " << options.nodes << (options.nodes == 1 ? " node, " : " nodes, ")
            << options.agents.size() << (options.agents.size() == 1 ? " agent\n" : " agents\n");
  return kOk;
}

int RunAddAgent(const std::vector<std::string>& args) {
  if (args.size() != 2) return UsageError("add-agent takes F ID");
  if (!fleet::wire::IsValidAgentId(args[1])) {
    return UsageError("agent id '" + args[1] + "' is not 1 to 32 of [A-Za-z0-9_-]");
  }
  fleet::Result<int> reloaded = fleet::AddAgent(args[0], args[1]);
  // Tests whether there is a result, not its number: an agent added while no node runs is still a
  // success, with 0 reloaded.
  if (!reloaded) return Failed(reloaded.error());
  std::cout << "agent " << args[1] << " added; " << reloaded.value() << " running nodes reloaded\n";
  return kOk;
}

// The one thing shared between the signal handler and the replies loop, which gets its address
// through RunFleetCommand. An atomic, because the handler can run at any moment and on any thread.
std::atomic<bool> g_stop{false};

extern "C" void OnStopSignal(int) { g_stop.store(true); }

void CatchStopSignals() {
  // Zeroed, so sa_flags lacks SA_RESTART and a signal may cut a blocking system call short instead
  // of having it resumed.
  struct sigaction sa {};
  sa.sa_handler = OnStopSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
}

// Goes through the commands twice: first to check their arguments, then, with the connection open,
// to run them. A mistyped command thus ends before any connection is tried. A new command needs a
// branch in both chains.
int RunFleetCommand(const std::string& dir, const std::vector<std::string>& args) {
  if (args.empty()) return UsageError("--fleet F needs a command");
  const std::string& command = args[0];
  // Counts only what follows the command word: "send ID JSON" has n = 2.
  const std::size_t n = args.size() - 1;
  bool follow = false;
  if (command == "provision" || command == "status") {
    if (n != 0) return UsageError(command + " takes no arguments");
  } else if (command == "send") {
    if (n != 2) return UsageError("send takes ID JSON");
  } else if (command == "send-all") {
    if (n != 1) return UsageError("send-all takes JSON");
  } else if (command == "replies") {
    // "replies ID" has n = 1 and passes; a second argument other than --follow leaves follow false
    // with n = 2 and is refused below.
    follow = n == 2 && args[2] == "--follow";
    if (n != 1 && !follow) return UsageError("replies takes ID [--follow]");
  } else {
    return UsageError("unknown command '" + command + "'");
  }
  // Before the client's threads start, so that every thread leaves them to
  // the handler.
  if (follow) CatchStopSignals();

  // `conn` owns the connection and `c` only refers to it; it is destroyed on return, before main
  // closes the library.
  auto conn = fleet::ManagementConnection::Open(dir);
  if (!conn) return Failed(conn.error());
  fleet::ManagementConnection& c = *conn.value();
  fleet::Status s = fleet::Ok();
  if (command == "provision") {
    s = fleet::Provision(c, std::cout);
  } else if (command == "status") {
    s = fleet::ShowStatus(c, std::cout);
  } else if (command == "send") {
    s = fleet::Send(c, args[1], args[2], std::cout);
  } else if (command == "send-all") {
    s = fleet::SendAll(c, args[1], std::cout);
  } else {
    // Only "replies" can get here, as the first chain has refused unknown words. A null pointer
    // asks for the present replies only, without waiting for new ones.
    s = fleet::Replies(c, args[1], follow ? &g_stop : nullptr, std::cout);
  }
  return s ? kOk : Failed(s.error());
}

int Run(const std::vector<std::string>& args) {
  if (args.empty()) return UsageError("no command");
  // Help is looked for among all arguments, so "init F --help" prints the usage and makes nothing.
  for (const std::string& a : args) {
    if (a == "--help" || a == "-h") {
      std::cout << kUsageText;
      return kOk;
    }
  }
  if (args[0] == "init") return RunInit({args.begin() + 1, args.end()});
  if (args[0] == "add-agent") return RunAddAgent({args.begin() + 1, args.end()});
  if (args[0] == "--fleet") {
    if (args.size() < 2) return UsageError("--fleet needs the fleet folder");
    // args[1] is the folder, so the command word becomes the first element of the list passed on.
    return RunFleetCommand(args[1], {args.begin() + 2, args.end()});
  }
  return UsageError("unknown command '" + args[0] + "'");
}

}  // namespace

int main(int argc, char** argv) {
  int code = Run(std::vector<std::string>(argv + 1, argv + argc));
  // Called once Run has returned and its connection object is gone, so the NATS library is shut
  // down last; the exit status is kept in `code` meanwhile.
  nats_Close();
  return code;
}
