#include "messaging/server_batch.h"

#include <rapidjson/document.h>

#include "messaging/cmd_outcome.h"
#include "messaging/cmd_quara.h"
#include "messaging/msg_protocol.h"
#include "messaging/quara_report.h"
#include "messaging/server_cmd.h"
#include "platform/oru/file_system.h"
#include "store/sorvane_private.h"

namespace sv_messaging {

namespace {

// The quarantines waiting to run together, with their commands' indices.
class QuaraRun {
 public:
  void Add(std::size_t index, const ServerCmd& cmd, const FleetTag& fleet) {
    LogQuaraStart(cmd.path);
    m_indices.push_back(index);
    m_cmds.push_back(cmd);
    m_requests.push_back({cmd.cmd_idx, cmd.path, cmd.checksum, fleet});
  }

  // Runs and answers them; each is then taken.
  void Run(CSorvanePrivate& store, std::vector<bool>& taken, std::vector<FleetAnswer>* fleet) {
    if (m_requests.empty()) return;
    std::vector<QuaraFileAnswer> answers;
    store.DoQuaraFiles(m_requests, answers);
    for (std::size_t i = 0; i < m_cmds.size(); ++i) {
      std::vector<SentReply> scratch;
      ReplyCapture capture(fleet != nullptr ? (*fleet)[m_indices[i]].replies : scratch);
      ReportQuaraFile(m_cmds[i].cmd_idx, m_cmds[i].path, m_cmds[i].checksum, answers[i].stored, answers[i].err);
      taken[m_indices[i]] = true;
    }
    m_indices.clear();
    m_cmds.clear();
    m_requests.clear();
  }

 private:
  std::vector<std::size_t> m_indices;
  std::vector<ServerCmd> m_cmds;
  std::vector<QuaraFileRequest> m_requests;
};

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
    QuaraRun run;
    CSorvanePrivate* store = CSingleton<CSorvanePrivate>::GetInstance();
    const bool tagging = fleet != nullptr && store != nullptr;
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
      if (store != nullptr && ReadServerCmd(*msgs[i].doc, cmd) == ServerCmdKind::kQuaraFile && !cmd.path.empty()) {
        run.Add(i, cmd, tag);
        continue;
      }
      // Anything else runs after the quarantines before it, on its own.
      if (store != nullptr) run.Run(*store, taken, fleet);
      std::vector<SentReply> scratch;
      ReplyCapture capture(fleet != nullptr ? (*fleet)[i].replies : scratch);
      if (store != nullptr) store->SetFleetCommand(tag);
      taken[i] = handler.OnMsg(msgs[i].type, *msgs[i].doc);
      if (store != nullptr) store->SetFleetCommand(FleetTag());
    }
    if (store != nullptr) run.Run(*store, taken, fleet);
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
