#include "host/host_command.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include <rapidjson/document.h>

#include "host/agent/agent.h"
#include "host/cleanup.h"
#include "host/explain.h"
#include "host/json_input.h"
#include "host/message_types.h"
#include "host/module_session.h"
#include "host/progress_line.h"
#include "host/record_list.h"
#include "host/rejection.h"
#include "host/replies.h"
#include "host/serve.h"
#include "host/store_counts.h"
#include "host/usage_text.h"
#include "messaging/cmd_quara.h"
#include "messaging/file_opts.h"
#include "platform/oru/agent_layout.h"
#include "platform/oru/algorithm_util.h"
#include "platform/oru/file_info.h"
#include "platform/oru/file_system.h"

namespace svhost {

namespace {

// The index the shortcuts give their messages.
const char kShortcutIdx[] = "1";

// One line of reason, one of where to look: the whole help would bury the
// reason.
int Usage(const std::string& problem) {
  std::fprintf(stderr, "sorvane-host: %s\ntry 'sorvane-host --help'\n", problem.c_str());
  return kExitUsage;
}

bool IsHelp(const std::string& arg) { return arg == "-h" || arg == "--help"; }

int Print(const char* text) {
  std::fputs(text, stdout);
  std::fflush(stdout);
  return kExitOk;
}

// The shortcuts name files as a shell user does, relative to the working
// directory; the store records and finds them by their absolute paths, so
// that a restore finds what a quarantine recorded. An empty path stays
// empty: it names no file.
std::string Absolute(const std::string& path) { return path.empty() ? path : oru::CFileInfo(path).absoluteFilePath(); }

struct Message {
  bool toServer = true;
  std::string type;
  rapidjson::Document doc;
};

void AddText(rapidjson::Document& doc, const char* name, const std::string& value) {
  doc.AddMember(rapidjson::StringRef(name),
                rapidjson::Value(value.data(), static_cast<rapidjson::SizeType>(value.size()), doc.GetAllocator()),
                doc.GetAllocator());
}

void ServerShortcut(Message& m, const char* optype, const std::string& path, const std::string& md5) {
  m.toServer = true;
  m.type = kServerType;
  m.doc.SetObject();
  AddText(m.doc, "optype", optype);
  AddText(m.doc, "cmd_idx", kShortcutIdx);
  AddText(m.doc, "checksum", md5);
  AddText(m.doc, "webshell_path", path);
}

void ConsoleShortcut(Message& m, const char* op, const std::string& viewType, const std::string& viewParam) {
  m.toServer = false;
  m.type = kConsoleType;
  m.doc.SetObject();
  AddText(m.doc, "check", "file_opt");
  AddText(m.doc, "cmd_idx", kShortcutIdx);
  AddText(m.doc, "view_object", op);
  AddText(m.doc, "view_type", viewType);
  AddText(m.doc, "view_param", viewParam);
}

bool IsInteger(const std::string& text) {
  std::string::size_type i = (!text.empty() && (text[0] == '-' || text[0] == '+')) ? 1 : 0;
  if (i == text.size()) return false;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

// One message to its handler; 0 when its operation worked.
int DeliverOne(const ModuleSession& session, MessagePrinter& printer, const Message& m) {
  const bool taken = m.toServer ? session.Server().OnMsg(m.type, m.doc) : session.Console().OnMsg(m.type, m.doc);
  if (!taken) {
    std::fprintf(stderr, "sorvane-host: the %s handler rejected the message: %s\n",
                 m.toServer ? "server command" : "file operation",
                 (m.toServer ? WhyServerRejected(m.doc) : WhyConsoleRejected(m.type, m.doc)).c_str());
    return kExitFailed;
  }
  return ReportFailures({OperationOf(m.toServer, m.doc)}, printer.TakeReplies(), {""}) == 0 ? kExitOk : kExitFailed;
}

// The restore of the server puts its file back whatever stands at the
// path; the shortcut asks first, as restore-since does. Only a definite
// "nothing there" lets it go on.
bool PathIsFree(const std::string& path) {
  oru::IFileSystem& fs = oru::FileSystem();
  oru::FsInfo info;
  const int code = fs.InfoOfPath(path, false, info);
  if (code == 0 && info.kind == oru::FsInfo::None) return true;
  if (code != 0 && fs.IsMissing(code)) return true;
  if (code != 0) {
    std::fprintf(stderr, "sorvane-host: restore: cannot tell whether %s is free: %s (error %d); nothing restored\n",
                 path.c_str(), SystemWords(code).c_str(), code);
  } else {
    const char* what = info.kind == oru::FsInfo::Directory ? "a folder"
                       : info.kind == oru::FsInfo::Link    ? "a link"
                                                           : "a file";
    std::fprintf(stderr, "sorvane-host: restore: %s stands at %s; nothing restored (--force replaces it)\n", what,
                 path.c_str());
  }
  return false;
}

// list and whitelist read a store that is there, and make none.
bool StoreIsThere(const oru::CAgentLayout& layout) {
  oru::FsInfo info;
  const int code = oru::FileSystem().InfoOfPath(layout.StoreRoot(), true, info);
  if (code == 0 && info.kind == oru::FsInfo::Directory) return true;
  std::fprintf(stderr, "sorvane-host: no store at %s\n", layout.StoreRoot().c_str());
  return false;
}

bool FileIsThere(const std::string& path) {
  oru::FsInfo info;
  return oru::FileSystem().InfoOfPath(path, true, info) == 0 && info.kind != oru::FsInfo::None;
}

template <typename Row>
void PrintRows(const std::vector<Row>& rows, bool table, const char* none) {
  if (table) {
    const std::string text = RowsToTable(rows);
    std::fwrite(text.data(), 1, text.size(), stdout);
  } else {
    for (const Row& row : rows) {
      const std::string json = RowToJson(row);
      std::fwrite(json.data(), 1, json.size(), stdout);
      std::fputc('\n', stdout);
    }
    // Scripts read stdout as JSON lines: the note that there is nothing
    // goes to stderr.
    if (rows.empty()) std::fprintf(stderr, "sorvane-host: %s\n", none);
  }
  std::fflush(stdout);
}

int List(const oru::CAgentLayout& layout, bool table) {
  if (!StoreIsThere(layout)) return kExitNoStore;
  if (!FileIsThere(layout.DatabaseFile())) {
    std::fprintf(stderr, "sorvane-host: no store at %s: no database %s\n", layout.StoreRoot().c_str(),
                 layout.DatabaseFile().c_str());
    return kExitNoStore;
  }
  std::vector<QuarantineRow> rows;
  std::string error;
  if (!ReadQuarantineRows(layout.DatabaseFile(), rows, error)) {
    std::fprintf(stderr, "sorvane-host: the quarantine records cannot be read: %s\n", error.c_str());
    return kExitNoStore;
  }
  PrintRows(rows, table, "no quarantine records");
  return kExitOk;
}

int WhiteList(const oru::CAgentLayout& layout, bool table) {
  if (!StoreIsThere(layout)) return kExitNoStore;
  std::vector<WhiteListRow> rows;
  std::string error;
  // No database yet: nothing has been listed.
  if (FileIsThere(layout.WhiteListDatabase()) && !ReadWhiteListRows(layout.WhiteListDatabase(), rows, error)) {
    std::fprintf(stderr, "sorvane-host: the white list cannot be read: %s\n", error.c_str());
    return kExitNoStore;
  }
  PrintRows(rows, table, "no paths on the white list");
  return kExitOk;
}

// What the command line asks for: the options before the command, the
// command, and its own arguments.
struct Invocation {
  std::string agentDir;
  bool verbose = false;
  std::string command;
  std::vector<std::string> rest;
  bool Count(std::size_t low, std::size_t high) const { return rest.size() >= low && rest.size() <= high; }
};

// A step that either goes on (no exit code yet) or ends the run with one.
using Outcome = std::optional<int>;

Outcome ReadInvocation(const std::vector<std::string>& args, Invocation& inv) {
  std::size_t i = 0;
  for (; i < args.size() && (args[i].compare(0, 2, "--") == 0 || args[i] == "-h"); ++i) {
    if (args[i] == "--agent-dir") {
      if (i + 1 >= args.size() || args[i + 1].empty()) return Usage("--agent-dir needs a directory");
      inv.agentDir = args[++i];
    } else if (args[i] == "--verbose") {
      inv.verbose = true;
    } else if (IsHelp(args[i])) {
      return Print(kUsage);
    } else if (args[i] == "--version") {
      return Print(kVersion);
    } else {
      return Usage("unknown option " + args[i]);
    }
  }
  if (i == args.size()) return Usage("no command given");
  inv.command = args[i++];
  inv.rest.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
  // "help" where the command goes; -h or --help also after one ("help"
  // there could be a file's name).
  if (inv.command == "help") return Print(kUsage);
  for (const std::string& arg : inv.rest) {
    if (IsHelp(arg)) return Print(kUsage);
  }
  return std::nullopt;
}

// The commands that become one message to the module; each checks its
// arguments before the store is touched.
Outcome MessageOf(const Invocation& inv, Message& message) {
  const std::string& command = inv.command;
  const std::vector<std::string>& rest = inv.rest;
  if (command == "server" || command == "console") {
    if (!inv.Count(1, 1)) return Usage(command + " takes one JSON document");
    std::string error;
    if (!ParseJson(rest[0], message.doc, error)) return Usage(error);
    message.toServer = command == "server";
    message.type = message.toServer ? kServerType : kConsoleType;
  } else if (command == "quarantine") {
    if (!inv.Count(1, 2)) return Usage("quarantine takes PATH [MD5]");
    const std::string md5 =
        rest.size() == 2 ? rest[1] : oru::CAlgorithmUtil::toHex(oru::CAlgorithmUtil::GetFileMD5_ss(rest[0], 10));
    ServerShortcut(message, "quara_file", Absolute(rest[0]), md5);
  } else if (command == "restore") {
    if (!inv.Count(2, 3) || (rest.size() == 3 && rest[2] != "--force")) {
      return Usage("restore takes PATH MD5 [--force]");
    }
    ServerShortcut(message, "restore_file", Absolute(rest[0]), rest[1]);
    // Refused before the store is touched; a path with a NUL byte is the
    // handler's to refuse.
    const rapidjson::Value& path = message.doc["webshell_path"];
    const std::string text = path.GetString();
    if (rest.size() == 2 && text.size() == path.GetStringLength() && !PathIsFree(text)) return kExitFailed;
  } else if (command == "restore-since") {
    if (!inv.Count(1, 2) || !IsInteger(rest[0]) || (rest.size() == 2 && rest[1] != "--force")) {
      return Usage("restore-since takes MINUTES [--force]");
    }
    ConsoleShortcut(message, "restorebytime", rest.size() == 2 ? "1" : "0", rest[0]);
  } else if (command == "allow") {
    if (!inv.Count(2, 2)) return Usage("allow takes PATH MD5");
    ConsoleShortcut(message, "addwhitelist", Absolute(rest[0]), rest[1]);
  } else if (command == "disallow") {
    if (!inv.Count(1, 1)) return Usage("disallow takes PATH");
    ConsoleShortcut(message, "removewhitelist", Absolute(rest[0]), "");
  } else {
    return Usage("unknown command " + command);
  }
  return std::nullopt;
}

// The commands that do not go through the module's message handlers.
Outcome RunWithoutMessage(const Invocation& inv) {
  const std::string& command = inv.command;
  if (command == "list" || command == "whitelist") {
    const bool tableOnly = inv.rest.empty() || (inv.rest.size() == 1 && inv.rest[0] == "--table");
    if (!tableOnly) return Usage(command + " takes [--table]");
    const oru::CAgentLayout layout = AgentLayoutFor(inv.agentDir);
    return command == "list" ? List(layout, !inv.rest.empty()) : WhiteList(layout, !inv.rest.empty());
  }
  if (command == "agent") return RunAgentCommand(inv.agentDir, inv.verbose, inv.rest);
  if ((command == "serve" || command == "cleanup") && !inv.rest.empty()) {
    return Usage(command + " takes no arguments");
  }
  return std::nullopt;
}

int RunInSession(const Invocation& inv, const Message& message, std::istream& in) {
  MessagePrinter printer;
  const ModuleSession session(inv.agentDir, inv.verbose);
  if (!session.Ok()) {
    std::fprintf(stderr, "sorvane-host: %s\n", session.Error().c_str());
    return kExitNoStore;
  }
  if (inv.command == "serve") return Serve(session, printer, in);
  if (inv.command == "cleanup") return Cleanup(session);
  // A restore by time takes a while per file: people see the records go.
  std::unique_ptr<ProgressLine> progress;
  if (inv.command == "restore-since") {
    progress = std::make_unique<ProgressLine>(
        "restore-since", [&session] { return Counted(CountStore(session).records, "record", "records") + " left"; });
  }
  return DeliverOne(session, printer, message);
}

}  // namespace

int RunHost(const std::vector<std::string>& args, std::istream& in) {
  Invocation inv;
  if (Outcome done = ReadInvocation(args, inv)) return *done;
  if (Outcome done = RunWithoutMessage(inv)) return *done;
  // Everything about the command line is checked before the store is touched.
  Message message;
  const bool sessionOnly = inv.command == "serve" || inv.command == "cleanup";
  if (!sessionOnly) {
    if (Outcome done = MessageOf(inv, message)) return *done;
  }
  return RunInSession(inv, message, in);
}

}  // namespace svhost
