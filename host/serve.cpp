/*
 * Reads one JSON message a line and passes it to the module's server or console handler, counting
 * commands and failures. Server messages gather in a ServerRun that hands them over as one batch.
 * The pending run is delivered before a console message is handled or a bad line reported, so work
 * and reports keep the input's order. Replies reach the shared printer and are matched to their
 * operations by position alone.
 */
#include "host/serve.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "host/host_command.h"
#include "host/json_input.h"
#include "host/line_reader.h"
#include "host/message_types.h"
#include "host/module_session.h"
#include "host/record_list.h"
#include "host/rejection.h"
#include "host/replies.h"
#include "messaging/file_opts.h"
#include "messaging/server_batch.h"

namespace svhost {

namespace {

// One line's message. The document's memory stays with the envelope,
// which outlives it.
struct ServedMessage {
  // Stays 0 through ParseLine; Serve fills it in once the line has parsed.
  unsigned long line = 0;
  bool toServer = true;
  std::string type;
  std::unique_ptr<rapidjson::Document> envelope;
  // Declared after the envelope so that it is destroyed first, while the memory its values lie in
  // still exists.
  std::unique_ptr<rapidjson::Document> doc;
};

// False with `error` for a line that is not a message.
bool ParseLine(const std::string& line, ServedMessage& m, std::string& error) {
  m.envelope = std::make_unique<rapidjson::Document>();
  rapidjson::Document& envelope = *m.envelope;
  if (!ParseJson(line, envelope, error)) return false;
  if (!envelope.IsObject()) {
    error = "not a JSON object";
    return false;
  }
  const auto to = envelope.FindMember("to");
  if (to == envelope.MemberEnd() || !to->value.IsString()) {
    error = "\"to\" must be \"server\" or \"console\"";
    return false;
  }
  const std::string target(to->value.GetString(), to->value.GetStringLength());
  if (target != "server" && target != "console") {
    error = "\"to\" must be \"server\" or \"console\"";
    return false;
  }
  // Only presence is checked here, so a null or a number gets through as the document.
  const auto doc = envelope.FindMember("doc");
  if (doc == envelope.MemberEnd()) {
    error = "\"doc\" is missing";
    return false;
  }
  m.toServer = target == "server";
  // The target decides the default type; a "type" member replaces it below, and one that is not a
  // string, null included, rejects the line.
  m.type = m.toServer ? kServerType : kConsoleType;
  const auto type = envelope.FindMember("type");
  if (type != envelope.MemberEnd()) {
    if (!type->value.IsString()) {
      error = "\"type\" must be a string";
      return false;
    }
    m.type.assign(type->value.GetString(), type->value.GetStringLength());
  }
  // The document takes the value over in place, without a (recursive) copy.
  m.doc = std::make_unique<rapidjson::Document>(&envelope.GetAllocator());
  static_cast<rapidjson::Value&>(*m.doc).Swap(doc->value);
  return true;
}

void Report(unsigned long line, const std::string& error) {
  std::fprintf(stderr, "sorvane-host: line %lu: %s\n", line, error.c_str());
}

std::string LineText(unsigned long line) { return "line " + std::to_string(line) + ": "; }

// The replies to the operations taken, in their order; the failures are
// reported with their lines and counted.
std::size_t JudgeTaken(MessagePrinter& printer, const std::vector<const ServedMessage*>& taken) {
  std::vector<std::string> operations, where;
  for (const ServedMessage* m : taken) {
    operations.push_back(OperationOf(m->toServer, *m->doc));
    where.push_back(LineText(m->line));
  }
  return ReportFailures(operations, printer.TakeReplies(), where);
}

// The server messages read one after another, handed over together.
class ServerRun {
 public:
  ServerRun(const ModuleSession& session, MessagePrinter& printer, std::size_t& failed)
      : m_session(session), m_printer(printer), m_failed(failed) {}

  bool Empty() const { return m_messages.empty(); }
  bool Full() const { return m_messages.size() >= kServeRunLimit; }
  void Add(ServedMessage m) { m_messages.push_back(std::move(m)); }

  void Deliver() {
    if (m_messages.empty()) return;
    std::vector<sv_messaging::ServerMsg> msgs;
    msgs.reserve(m_messages.size());
    for (const ServedMessage& m : m_messages) msgs.push_back({m.type, m.doc.get()});
    const std::vector<bool> taken = sv_messaging::OnServerMsgs(m_session.Server(), msgs);
    // Each message taken has its reply, in the order of the run.
    std::vector<const ServedMessage*> answered;
    for (std::size_t i = 0; i < m_messages.size(); ++i) {
      if (taken[i]) {
        // Points into m_messages, which must therefore stay unchanged until the replies are
        // judged.
        answered.push_back(&m_messages[i]);
        continue;
      }
      Report(m_messages[i].line,
             "the server command handler rejected the message: " + WhyServerRejected(*m_messages[i].doc));
      ++m_failed;
    }
    m_failed += JudgeTaken(m_printer, answered);
    m_messages.clear();
  }

 private:
  const ModuleSession& m_session;
  MessagePrinter& m_printer;
  std::size_t& m_failed;
  std::vector<ServedMessage> m_messages;
};

}  // namespace

int Serve(const ModuleSession& session, MessagePrinter& printer, std::istream& in) {
  LineReader reader(in);
  std::size_t commands = 0, failed = 0;
  ServerRun run(session, printer, failed);
  std::string line;
  unsigned long number = 0;
  for (;;) {
    // The input is waited for only when nothing read is waiting to run.
    const bool got = run.Empty() ? reader.Next(line) : reader.NextIfReady(line);
    if (!got) {
      // With a run pending, no line may just mean that none is ready yet: the run is delivered and
      // the next pass waits. Only a failed waiting read ends the loop, so no run is left over.
      if (run.Empty()) break;
      run.Deliver();
      continue;
    }
    // Blank and overlong lines count too, so reported numbers match the input; `commands` leaves
    // blank lines out.
    ++number;
    if (reader.TooLong()) {
      run.Deliver();
      Report(number, "longer than " + std::to_string(reader.Limit()) + " bytes");
      ++commands;
      ++failed;
      continue;
    }
    // Removed before the blank test, which knows only spaces and tabs, so an empty CR LF line is
    // skipped.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find_first_not_of(" \t") == std::string::npos) continue;
    ++commands;
    ServedMessage m;
    std::string error;
    if (!ParseLine(line, m, error)) {
      run.Deliver();
      Report(number, error);
      ++failed;
      continue;
    }
    m.line = number;
    if (m.toServer) {
      run.Add(std::move(m));
      if (run.Full()) run.Deliver();
      continue;
    }
    run.Deliver();
    if (session.Console().OnMsg(m.type, *m.doc)) {
      failed += JudgeTaken(printer, {&m});
    } else {
      Report(number, "the file operation handler rejected the message: " + WhyConsoleRejected(m.type, *m.doc));
      ++failed;
    }
  }
  std::fprintf(stderr, "sorvane-host: serve: %s read, %zu failed\n", Counted(commands, "command", "commands").c_str(),
               failed);
  // Failed commands do not change the exit code; they show only on stderr.
  return kExitOk;
}

}  // namespace svhost
