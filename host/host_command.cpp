#include "host/host_command.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include <rapidjson/document.h>

#include "host/json_input.h"
#include "host/message_types.h"
#include "host/module_session.h"
#include "host/progress_line.h"
#include "host/record_list.h"
#include "host/serve.h"
#include "messaging/cmd_quara.h"
#include "messaging/file_opts.h"
#include "platform/network/network.h"
#include "platform/oru/agent_layout.h"
#include "platform/oru/algorithm_util.h"
#include "platform/oru/enum_dir.h"
#include "platform/oru/file_info.h"
#include "store/sorvane_private.h"

namespace svhost {

namespace {

// The index the shortcuts give their messages.
const char kShortcutIdx[] = "1";

const char kUsage[] =
    "usage: sorvane-host [--agent-dir DIR] [--verbose] COMMAND [ARG...]\n"
    "       sorvane-host -h | --help | help\n"
    "\n"
    "  --agent-dir DIR  the agent's installation directory; the store lives in DIR/globalcfg\n"
    "                   (created when missing, private to its owner). Default: two levels\n"
    "                   above the program's real directory (a link to it does not count), the\n"
    "                   agent's layout <agent>/bin/<arch>/sorvane-host: /opt/sorvane for the\n"
    "                   installed package.\n"
    "  --verbose        also write the module's log lines to stderr.\n"
    "\n"
    "  server JSON               hand JSON to the server command handler (type T_MSG_CMD)\n"
    "  console JSON              hand JSON to the file operation handler (type T_MSG_CHECK)\n"
    "  serve                     read messages from stdin, one JSON object a line:\n"
    "                            {\"to\":\"server\"|\"console\", \"doc\":{...}, \"type\":optional}\n"
    "  quarantine PATH [MD5]     server quara_file (MD5 computed when omitted)\n"
    "  restore PATH MD5          server restore_file\n"
    "  restore-since MINUTES [--force]   console restorebytime\n"
    "  allow PATH MD5            console addwhitelist\n"
    "  disallow PATH             console removewhitelist\n"
    "  list [--table]            the quarantine records, one JSON object a line, oldest first\n"
    "                            (--table: aligned columns for people, newest first, and the count)\n"
    "  cleanup                   run the store's housekeeping (one second per entry) and say what\n"
    "                            it removed\n"
    "\n"
    "serve skips blank lines; a line that is no message (bad JSON, no \"to\" or \"doc\") or\n"
    "that a handler rejects is reported on stderr with its number and skipped, and serve goes\n"
    "on to the end of the input. Server commands that have already arrived one after another\n"
    "(up to 256) are handed over together: their quarantines are made durable at once, and\n"
    "their replies follow, in their order, when all of them are; serve never waits for more\n"
    "input to make such a run longer.\n"
    "restore-since --force puts each file back even where a file now stands at its path,\n"
    "replacing that file; without it such a path is skipped and listed as a failure.\n"
    "cleanup and restore-since show how long they have run and what is left on one line of\n"
    "stderr, rewritten every second, when stderr is a terminal.\n"
    "In the replies, \"iresult\" is 1 when the command was carried out (also when there was\n"
    "nothing left to do) and 0 when it failed, \"sresult\" saying why. In list, \"kind\" 0 is a\n"
    "copy of its own under a random name in globalcfg/quarantine, 1 a copy named by its\n"
    "checksum in globalcfg/quara_hex that records of the same content share.\n"
    "A relative PATH of quarantine, restore, allow or disallow is taken from the working\n"
    "directory; the JSON commands pass their paths on as written.\n"
    "Every message the module sends is printed as: TYPE<tab>BODY.\n"
    "Exit status: 0 taken, 1 rejected, 2 usage or JSON error, 3 module not initialised or\n"
    "(list) the records cannot be read, 4 internal error.\n";

int Usage(const std::string& problem) {
  std::fprintf(stderr, "sorvane-host: %s\n%s", problem.c_str(), kUsage);
  return kExitUsage;
}

bool IsHelp(const std::string& arg) { return arg == "-h" || arg == "--help"; }

int Help() {
  std::fputs(kUsage, stdout);
  return kExitTaken;
}

// The shortcuts name files as a shell user does, relative to the working
// directory; the store records and finds them by their absolute paths, so
// that a restore finds what a quarantine recorded. An empty path stays
// empty: it names no file.
std::string Absolute(const std::string& path) {
  return path.empty() ? path : oru::CFileInfo(path).absoluteFilePath();
}

// Prints each message as it is sent, so that the order on stdout is the
// order of sending.
void PrintMessage(void* /*ctx*/, const std::string& type, const std::string& body, const std::string& /*dest*/,
                  int /*priority*/, int /*flags*/) {
  std::fwrite(type.data(), 1, type.size(), stdout);
  std::fputc('\t', stdout);
  std::fwrite(body.data(), 1, body.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// Prints messages while it lives.
class MessagePrinter {
 public:
  MessagePrinter() { SetNetWorkSink(&PrintMessage, nullptr); }
  ~MessagePrinter() { SetNetWorkSink(nullptr, nullptr); }
  MessagePrinter(const MessagePrinter&) = delete;
  MessagePrinter& operator=(const MessagePrinter&) = delete;
};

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

bool Deliver(const ModuleSession& session, const Message& m) {
  return m.toServer ? session.Server().OnMsg(m.type, m.doc) : session.Console().OnMsg(m.type, m.doc);
}

int List(const ModuleSession& session, bool table) {
  std::vector<QuarantineRow> rows;
  std::string error;
  if (!ReadQuarantineRows(session.Layout().DatabaseFile(), rows, error)) {
    std::fprintf(stderr, "sorvane-host: cannot read the quarantine records: %s\n", error.c_str());
    return kExitNoModule;
  }
  if (table) {
    const std::string text = RowsToTable(rows);
    std::fwrite(text.data(), 1, text.size(), stdout);
  } else {
    for (const QuarantineRow& row : rows) {
      const std::string json = RowToJson(row);
      std::fwrite(json.data(), 1, json.size(), stdout);
      std::fputc('\n', stdout);
    }
    // Scripts read stdout as JSON lines: the note that there is nothing
    // goes to stderr.
    if (rows.empty()) std::fputs("sorvane-host: no quarantine records\n", stderr);
  }
  std::fflush(stdout);
  return kExitTaken;
}

// The stored copies in one store folder.
std::size_t CountEntries(const std::string& dir) {
  std::size_t n = 0;
  oru::CEnumDirSimple entries(dir);
  while (!entries.GetNext().empty()) ++n;
  return n;
}

struct StoreCounts {
  std::size_t records = 0, copies = 0;
  bool read = false;
};

StoreCounts CountStore(const ModuleSession& session) {
  StoreCounts counts;
  std::vector<QuarantineRow> rows;
  std::string error;
  const oru::CAgentLayout& layout = session.Layout();
  counts.read = ReadQuarantineRows(layout.DatabaseFile(), rows, error);
  counts.records = rows.size();
  counts.copies = CountEntries(layout.QuarantineDir()) + CountEntries(layout.QuaraHexDir());
  return counts;
}

// "12 stored copies and 3 records left", for the progress line.
std::string CountText(const StoreCounts& counts) {
  return std::to_string(counts.copies) + " stored copies and " + std::to_string(counts.records) + " records left";
}

int Cleanup(const ModuleSession& session) {
  const StoreCounts before = CountStore(session);
  const auto started = std::chrono::steady_clock::now();
  {
    const ProgressLine progress("cleanup", [&session] { return CountText(CountStore(session)); });
    CSingleton<CSorvanePrivate>::GetInstance()->RunHousekeeping();
  }
  const double seconds =
      std::chrono::duration_cast<std::chrono::duration<double>>(std::chrono::steady_clock::now() - started).count();
  const StoreCounts after = CountStore(session);
  const auto gone = [](std::size_t from, std::size_t to) { return from > to ? from - to : 0; };
  std::printf("cleanup: removed %zu stored copies and %zu records in %.1f s; %zu copies and %zu records left\n",
              gone(before.copies, after.copies), gone(before.records, after.records), seconds, after.copies,
              after.records);
  std::fflush(stdout);
  return kExitTaken;
}

}  // namespace

int RunHost(const std::vector<std::string>& args, std::istream& in) {
  std::string agentDir;
  bool verbose = false;
  std::size_t i = 0;
  for (; i < args.size() && (args[i].compare(0, 2, "--") == 0 || args[i] == "-h"); ++i) {
    if (args[i] == "--agent-dir") {
      if (i + 1 >= args.size() || args[i + 1].empty()) return Usage("--agent-dir needs a directory");
      agentDir = args[++i];
    } else if (args[i] == "--verbose") {
      verbose = true;
    } else if (IsHelp(args[i])) {
      return Help();
    } else {
      return Usage("unknown option " + args[i]);
    }
  }
  if (i == args.size()) return Usage("no command given");
  const std::string command = args[i++];
  const std::vector<std::string> rest(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
  // "help" where the command goes; -h or --help also after one ("help"
  // there could be a file's name).
  if (command == "help") return Help();
  for (const std::string& arg : rest) {
    if (IsHelp(arg)) return Help();
  }
  auto count = [&rest](std::size_t low, std::size_t high) { return rest.size() >= low && rest.size() <= high; };

  // Everything about the command line is checked before the store is touched.
  Message message;
  bool hasMessage = true;
  if (command == "server" || command == "console") {
    if (!count(1, 1)) return Usage(command + " takes one JSON document");
    std::string error;
    if (!ParseJson(rest[0], message.doc, error)) {
      std::fprintf(stderr, "sorvane-host: %s\n", error.c_str());
      return kExitUsage;
    }
    message.toServer = command == "server";
    message.type = message.toServer ? kServerType : kConsoleType;
  } else if (command == "quarantine") {
    if (!count(1, 2)) return Usage("quarantine takes PATH [MD5]");
    const std::string md5 =
        rest.size() == 2 ? rest[1] : oru::CAlgorithmUtil::toHex(oru::CAlgorithmUtil::GetFileMD5_ss(rest[0], 10));
    ServerShortcut(message, "quara_file", Absolute(rest[0]), md5);
  } else if (command == "restore") {
    if (!count(2, 2)) return Usage("restore takes PATH MD5");
    ServerShortcut(message, "restore_file", Absolute(rest[0]), rest[1]);
  } else if (command == "restore-since") {
    if (!count(1, 2) || !IsInteger(rest[0]) || (rest.size() == 2 && rest[1] != "--force")) {
      return Usage("restore-since takes MINUTES [--force]");
    }
    ConsoleShortcut(message, "restorebytime", rest.size() == 2 ? "1" : "0", rest[0]);
  } else if (command == "allow") {
    if (!count(2, 2)) return Usage("allow takes PATH MD5");
    ConsoleShortcut(message, "addwhitelist", Absolute(rest[0]), rest[1]);
  } else if (command == "disallow") {
    if (!count(1, 1)) return Usage("disallow takes PATH");
    ConsoleShortcut(message, "removewhitelist", Absolute(rest[0]), "");
  } else if (command == "list") {
    if (!(rest.empty() || (rest.size() == 1 && rest[0] == "--table"))) return Usage("list takes [--table]");
    hasMessage = false;
  } else if (command == "serve" || command == "cleanup") {
    if (!rest.empty()) return Usage(command + " takes no arguments");
    hasMessage = false;
  } else {
    return Usage("unknown command " + command);
  }

  const MessagePrinter printer;
  const ModuleSession session(agentDir, verbose);
  if (!session.Ok()) {
    std::fprintf(stderr, "sorvane-host: %s\n", session.Error().c_str());
    return kExitNoModule;
  }
  if (hasMessage) {
    // A restore by time takes a while per file: people see the records go.
    std::unique_ptr<ProgressLine> progress;
    if (command == "restore-since") {
      progress = std::make_unique<ProgressLine>("restore-since", [&session] { return CountText(CountStore(session)); });
    }
    return Deliver(session, message) ? kExitTaken : kExitRejected;
  }
  if (command == "serve") return Serve(session, in);
  if (command == "list") return List(session, !rest.empty());
  return Cleanup(session);
}

}  // namespace svhost
