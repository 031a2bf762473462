#include "messaging/server_batch.h"

#include <rapidjson/document.h>

#include "messaging/cmd_quara.h"
#include "messaging/quara_report.h"
#include "messaging/server_cmd.h"
#include "platform/oru/log_message.h"
#include "store/sorvane_private.h"

namespace sv_messaging {

namespace {

// Commands of one kind waiting to run together, with their indices.
template <typename Request, typename Answer>
class CmdRun {
 public:
  using DoAll = void (CSorvanePrivate::*)(const std::vector<Request>&, std::vector<Answer>&);
  using Log = void (*)(const ServerCmd&);
  using Report = void (*)(const ServerCmd&, const Answer&);
  CmdRun(Log start, DoAll doAll, Report report) : m_start(start), m_doAll(doAll), m_report(report) {}

  void Add(std::size_t index, const ServerCmd& cmd) {
    m_indices.push_back(index);
    m_cmds.push_back(cmd);
    m_requests.push_back({cmd.cmd_idx, cmd.path, cmd.checksum});
  }

  // Runs and answers them; each is then taken. The log lines of each
  // command (the store's are logged in the section of its request) are
  // written together, in the commands' order, once all are answered.
  void Run(CSorvanePrivate& store, std::vector<bool>& taken) {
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

}  // namespace

std::vector<bool> OnServerMsgs(CCmdQuara& handler, const std::vector<ServerMsg>& msgs) {
  std::vector<bool> taken(msgs.size(), false);
  try {
    CmdRun<QuaraFileRequest, QuaraFileAnswer> quarantines(StartQuara, &CSorvanePrivate::DoQuaraFiles,
                                                                  ReportQuara);
    CmdRun<RestoreFileRequest, RestoreFileAnswer> restores(StartRestore, &CSorvanePrivate::DoRestoreFiles,
                                                                     ReportRestore);
    CSorvanePrivate* store = CSingleton<CSorvanePrivate>::GetInstance();
    // Each run goes when a command of another kind comes: the commands'
    // order is kept.
    const auto runAll = [&] {
      quarantines.Run(*store, taken);
      restores.Run(*store, taken);
    };
    for (std::size_t i = 0; i < msgs.size(); ++i) {
      ServerCmd cmd;
      // One without a path is answered on its own, without the store.
      const ServerCmdKind kind = store != nullptr ? ReadServerCmd(*msgs[i].doc, cmd) : ServerCmdKind::kRejected;
      if (kind == ServerCmdKind::kQuaraFile && !cmd.path.empty()) {
        restores.Run(*store, taken);
        quarantines.Add(i, cmd);
        continue;
      }
      if (kind == ServerCmdKind::kRestoreFile && !cmd.path.empty()) {
        quarantines.Run(*store, taken);
        restores.Add(i, cmd);
        continue;
      }
      // Anything else runs after the commands before it, on its own.
      if (store != nullptr) runAll();
      taken[i] = handler.OnMsg(msgs[i].type, *msgs[i].doc);
    }
    if (store != nullptr) runAll();
  } catch (...) {
    // Only an allocation can fail here; the commands not yet answered are
    // dropped, as OnMsg drops one.
  }
  return taken;
}

}  // namespace sv_messaging
