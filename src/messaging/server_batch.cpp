#include "messaging/server_batch.h"

#include <rapidjson/document.h>

#include "messaging/cmd_quara.h"
#include "messaging/quara_report.h"
#include "messaging/server_cmd.h"
#include "store/sorvane_private.h"

namespace sv_messaging {

namespace {

// The quarantines waiting to run together, with their commands' indices.
class QuaraRun {
 public:
  void Add(std::size_t index, const ServerCmd& cmd) {
    LogQuaraStart(cmd.path);
    m_indices.push_back(index);
    m_cmds.push_back(cmd);
    m_requests.push_back({cmd.cmd_idx, cmd.path, cmd.checksum});
  }

  // Runs and answers them; each is then taken.
  void Run(CSorvanePrivate& store, std::vector<bool>& taken) {
    if (m_requests.empty()) return;
    std::vector<QuaraFileAnswer> answers;
    store.DoQuaraFiles(m_requests, answers);
    for (std::size_t i = 0; i < m_cmds.size(); ++i) {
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

}  // namespace

std::vector<bool> OnServerMsgs(CCmdQuara& handler, const std::vector<ServerMsg>& msgs) {
  std::vector<bool> taken(msgs.size(), false);
  try {
    QuaraRun run;
    CSorvanePrivate* store = CSingleton<CSorvanePrivate>::GetInstance();
    for (std::size_t i = 0; i < msgs.size(); ++i) {
      ServerCmd cmd;
      // One without a path is answered on its own, without the store.
      if (store != nullptr && ReadServerCmd(*msgs[i].doc, cmd) == ServerCmdKind::kQuaraFile && !cmd.path.empty()) {
        run.Add(i, cmd);
        continue;
      }
      // Anything else runs after the quarantines before it, on its own.
      if (store != nullptr) run.Run(*store, taken);
      taken[i] = handler.OnMsg(msgs[i].type, *msgs[i].doc);
    }
    if (store != nullptr) run.Run(*store, taken);
  } catch (...) {
    // Only an allocation can fail here; the commands not yet answered are
    // dropped, as OnMsg drops one.
  }
  return taken;
}

}  // namespace sv_messaging
