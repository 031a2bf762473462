#include "messaging/server_batch.h"

#include <rapidjson/document.h>

#include "messaging/cmd_outcome.h"
#include "messaging/cmd_quara.h"
#include "messaging/msg_protocol.h"
#include "messaging/quara_report.h"
#include "messaging/server_cmd.h"
#include "platform/oru/file_system.h"
#include "platform/oru/log_message.h"
#include "store/sorvane_private.h"

namespace sv_messaging {

namespace {

// The request of a command that runs in a group, with its fleet identity:
// its entry goes into the transaction of its record.
template <typename Request>
void MakeRequest(const ServerCmd& cmd, const FleetTag& fleet, Request& out) {
  out = {cmd.cmd_idx, cmd.path, cmd.checksum, fleet};
}

// Commands of one kind waiting to run together, with their indices.
template <typename Request, typename Answer>
class CmdRun {
 public:
  using DoAll = void (CSorvanePrivate::*)(const std::vector<Request>&, std::vector<Answer>&);
  using Log = void (*)(const ServerCmd&);
  using Report = void (*)(const ServerCmd&, const Answer&);
  CmdRun(Log start, DoAll doAll, Report report) : m_start(start), m_doAll(doAll), m_report(report) {}

  void Add(std::size_t index, const ServerCmd& cmd, const FleetTag& fleet) {
    m_indices.push_back(index);
    m_cmds.push_back(cmd);
    m_requests.emplace_back();
    MakeRequest(cmd, fleet, m_requests.back());
  }

  // Runs and answers them; each is then taken. The log lines of each
  // command (the store's are logged in the section of its request) are
  // written together, in the commands' order, once all are answered.
  void Run(CSorvanePrivate& store, std::vector<bool>& taken, std::vector<FleetAnswer>* fleet) {
    if (m_requests.empty()) return;
    oru::CLogHold hold;
    for (std::size_t i = 0; i < m_cmds.size(); ++i) {
      oru::CLogHold::Select(i);
      m_start(m_cmds[i]);
    }
    std::vector<Answer> answers;
    (store.*m_doAll)(m_requests, answers);
    for (std::size_t i = 0; i < m_cmds.size(); ++i) {
      oru::CLogHold::Select(i);
      std::vector<SentReply> scratch;
      ReplyCapture capture(fleet != nullptr ? (*fleet)[m_indices[i]].replies : scratch);
      m_report(m_cmds[i], answers[i]);
      taken[m_indices[i]] = true;
    }
    m_indices.clear();
    m_cmds.clear();
    m_requests.clear();
  }

 private:
  Log m_start;
  DoAll m_doAll;
  Report m_report;
  std::vector<std::size_t> m_indices;
  std::vector<ServerCmd> m_cmds;
  std::vector<Request> m_requests;
};

void StartQuara(const ServerCmd& cmd) { LogQuaraStart(cmd.path); }
void StartRestore(const ServerCmd& /*cmd*/) { LogRestoreStart(); }
void ReportQuara(const ServerCmd& cmd, const QuaraFileAnswer& answer) {
  ReportQuaraFile(cmd.cmd_idx, cmd.path, cmd.checksum, answer.stored, answer.err);
}
void ReportRestore(const ServerCmd& cmd, const RestoreFileAnswer& answer) {
  ReportRestoreFile(cmd.cmd_idx, cmd.path, answer.result, answer.err);
}

// Whether nothing stands at the path, as far as can be told.
bool NothingAt(const std::string& path) {
  oru::IFileSystem& fs = oru::FileSystem();
  oru::FsInfo info;
  const int code = fs.InfoOfPath(path, false, info);
  return code == 0 ? info.kind == oru::FsInfo::None : fs.IsMissing(code);
}

// The replies of a command whose effect is on record but whose replies a
// kill kept from the store: those of the effect the record shows. A
// quarantine killed between its record and the file's removal leaves the
// file at its path: that is no "ok".
void ReportApplied(const ServerCmd& cmd, ServerCmdKind kind) {
  if (kind == ServerCmdKind::kQuaraFile) {
    if (NothingAt(cmd.path)) {
      ReportQuaraFile(cmd.cmd_idx, cmd.path, cmd.checksum, true, "quara ok");
    } else {
      ReportQuaraFile(cmd.cmd_idx, cmd.path, cmd.checksum, false,
                      "quarantine cut short: the file is still at its path, its record and copy are kept");
    }
    return;
  }
  std::string text;
  const int code = RestoreFileOutcome(emRetSuccess, text);
  SendCmdRsp(cmd.cmd_idx, code, text);
}

enum class Entry {
  kNone,      // to be applied
  kAnswered,  // answered from its entry, or not at all when that could not be told
  kReplied,   // answered anew; its replies are still to be written
};

Entry AnswerFromEntry(CSorvanePrivate& store, const ServerMsg& msg, FleetAnswer& answer) {
  bool answered = false;
  std::string replies;
  const CSorvaneDatabase::Answer found = store.FindFleetEntry(msg.fleet, answered, replies);
  if (found == CSorvaneDatabase::Answer::kNo) return Entry::kNone;
  // Could not tell: nothing is applied, and the command comes again.
  if (found == CSorvaneDatabase::Answer::kUnknown) return Entry::kAnswered;
  answer.repeat = true;
  if (answered) {
    answer.settled = SplitReplies(replies, answer.replies);
    return Entry::kAnswered;
  }
  ServerCmd cmd;
  const ServerCmdKind kind = ReadServerCmd(*msg.doc, cmd);
  if (kind == ServerCmdKind::kRejected) return Entry::kAnswered;
  ReplyCapture capture(answer.replies);
  ReportApplied(cmd, kind);
  return Entry::kReplied;
}

std::vector<bool> Handle(CCmdQuara& handler, const std::vector<ServerMsg>& msgs, std::vector<FleetAnswer>* fleet) {
  std::vector<bool> taken(msgs.size(), false);
  if (fleet != nullptr) fleet->assign(msgs.size(), FleetAnswer());
  try {
    CmdRun<QuaraFileRequest, QuaraFileAnswer> quarantines(StartQuara, &CSorvanePrivate::DoQuaraFiles, ReportQuara);
    CmdRun<RestoreFileRequest, RestoreFileAnswer> restores(StartRestore, &CSorvanePrivate::DoRestoreFiles,
                                                           ReportRestore);
    CSorvanePrivate* store = CSingleton<CSorvanePrivate>::GetInstance();
    const bool tagging = fleet != nullptr && store != nullptr;
    // Each run goes when a command of another kind comes: the commands'
    // order is kept.
    const auto runAll = [&] {
      quarantines.Run(*store, taken, fleet);
      restores.Run(*store, taken, fleet);
    };
    std::vector<Entry> entries(msgs.size(), Entry::kNone);
    for (std::size_t i = 0; i < msgs.size(); ++i) {
      const FleetTag tag = tagging ? msgs[i].fleet : FleetTag();
      if (tag.Tagged()) entries[i] = AnswerFromEntry(*store, msgs[i], (*fleet)[i]);
      if (entries[i] != Entry::kNone) {
        taken[i] = true;
        continue;
      }
      ServerCmd cmd;
      // One without a path is answered on its own, without the store.
      const ServerCmdKind kind = store != nullptr ? ReadServerCmd(*msgs[i].doc, cmd) : ServerCmdKind::kRejected;
      if (kind == ServerCmdKind::kQuaraFile && !cmd.path.empty()) {
        restores.Run(*store, taken, fleet);
        quarantines.Add(i, cmd, tag);
        continue;
      }
      if (kind == ServerCmdKind::kRestoreFile && !cmd.path.empty()) {
        quarantines.Run(*store, taken, fleet);
        restores.Add(i, cmd, tag);
        continue;
      }
      // Anything else runs after the commands before it, on its own.
      if (store != nullptr) runAll();
      std::vector<SentReply> scratch;
      ReplyCapture capture(fleet != nullptr ? (*fleet)[i].replies : scratch);
      if (store != nullptr) store->SetFleetCommand(tag);
      taken[i] = handler.OnMsg(msgs[i].type, *msgs[i].doc);
      if (store != nullptr) store->SetFleetCommand(FleetTag());
    }
    if (store != nullptr) runAll();
    if (!tagging) return taken;
    // The replies go into the entries together, before any is delivered.
    std::vector<FleetReplies> answered;
    std::vector<std::size_t> which;
    for (std::size_t i = 0; i < msgs.size(); ++i) {
      FleetAnswer& a = (*fleet)[i];
      if (!msgs[i].fleet.Tagged() || !taken[i] || entries[i] == Entry::kAnswered) continue;
      answered.push_back({msgs[i].fleet, JoinReplies(a.replies)});
      which.push_back(i);
    }
    const bool saved = store->SaveFleetReplies(answered);
    for (std::size_t i : which) (*fleet)[i].settled = saved;
  } catch (...) {
    // Only an allocation can fail here; the commands not yet answered are
    // dropped, as OnMsg drops one.
    if (CSorvanePrivate* store = CSingleton<CSorvanePrivate>::GetInstance()) store->SetFleetCommand(FleetTag());
  }
  return taken;
}

}  // namespace

std::vector<bool> OnServerMsgs(CCmdQuara& handler, const std::vector<ServerMsg>& msgs) {
  return Handle(handler, msgs, nullptr);
}

std::vector<bool> OnServerMsgs(CCmdQuara& handler, const std::vector<ServerMsg>& msgs,
                               std::vector<FleetAnswer>& answers) {
  return Handle(handler, msgs, &answers);
}

bool FleetCommandsAcked(const std::vector<std::string>& msgids) {
  CSorvanePrivate* store = CSingleton<CSorvanePrivate>::GetInstance();
  return store != nullptr && store->MarkFleetAcked(msgids);
}

}  // namespace sv_messaging
