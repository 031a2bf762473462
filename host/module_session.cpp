#include "host/module_session.h"

#include <cstdlib>

#include "host/explain.h"
#include "platform/common/sqlite_db.h"

#include "messaging/cmd_quara.h"
#include "messaging/file_opts.h"
#include "module/sorvane.h"
#include "platform/oru/agent_layout.h"
#include "platform/oru/dir_com.h"
#include "platform/oru/file_info.h"
#include "platform/oru/file_util.h"
#include "platform/oru/log_message.h"

namespace svhost {

namespace {

// The store's own lines about its database carry a bare SQLite code: the
// operator gets the file and SQLite's words for it, the line as it stands
// after them.
std::string SetupFailureText(const std::string& text, const oru::CAgentLayout& layout) {
  for (const char* prefix : {"open webshell db err:", "init webshell db err:"}) {
    const std::string p(prefix);
    if (text.compare(0, p.size(), p) != 0) continue;
    const int code = std::atoi(text.c_str() + p.size());
    const char* what = p[0] == 'o' ? "cannot be opened" : "cannot be given its tables";
    return "the quarantine database " + layout.DatabaseFile() + " " + what + ": " + CSqliteDb::ErrorText(code) + " (" +
           text + ")";
  }
  return svhost::Explained(text);
}

}  // namespace

// With `agentDir`, the program is placed in that agent's folder of programs;
// the layout is then the one the module finds from the program's place.
oru::CAgentLayout AgentLayoutFor(const std::string& agentDir) {
  if (!agentDir.empty()) oru::CDirCom::SetCurrentAppPath(oru::CAgentLayout(agentDir).ProgramDir());
  return oru::CAgentLayout::OfCurrentProgram();
}

ModuleSession::ModuleSession(const std::string& agentDir, bool verbose) : m_layout(AgentLayoutFor(agentDir)) {
  oru::CLogMessage* log = oru::CLogMessage::GetInstance();
  log->SetEchoToStderr(verbose);

  // The module expects its store root to exist; an agent installation has
  // one. Made here, it is the agent's alone, like the folders the module
  // makes in it: it will hold other people's files. mkdir and mkpath set
  // each folder's mode (0700 for the root, 0755 above it) through its own
  // descriptor, whatever the umask.
  const std::string storeRoot = m_layout.StoreRoot();
  const oru::CDirCom root(storeRoot);
  const oru::CDirCom agent(m_layout.AgentDir());
  if (!root.exists() &&
      !((agent.exists() || agent.mkpath(m_layout.AgentDir())) && (agent.mkdir(storeRoot, true) || root.exists()))) {
    m_error = "cannot create the store root " + storeRoot;
    // Say which folder of the path is no folder, the commonest cause.
    for (std::string at = storeRoot, up; !at.empty(); at = up) {
      if (oru::CFileUtil::IsFile(at)) {
        m_error += ": " + at + " is a file, not a folder";
        break;
      }
      up = oru::CFileInfo(at).GetParentDir();
      if (up == at) break;
    }
    return;
  }

  // The module says why it fails in its log; keep those lines for the user.
  log->SetObserver(&ModuleSession::OnLogLine, this);
  m_sorvane = CSingleton<CSorvane>::NewInstance();
  const bool ready = m_sorvane->Init();
  log->SetObserver(nullptr, nullptr);
  if (!ready) {
    m_error = "the quarantine store under " + storeRoot + " could not be set up";
    if (!m_failures.empty()) m_error += ": " + m_failures;
    return;
  }
  m_cmd = CSingleton<CCmdQuara>::NewInstance();
  m_opts = CSingleton<CFileOpts>::NewInstance();
  m_ok = m_cmd->Init() && m_opts->Init();
  if (!m_ok) m_error = "the message handlers could not be initialised";
}

ModuleSession::~ModuleSession() {
  if (m_opts != nullptr) m_opts->Uninit();
  if (m_cmd != nullptr) m_cmd->Uninit();
  if (m_sorvane != nullptr) m_sorvane->Unint();
  if (m_opts != nullptr) CSingleton<CFileOpts>::RemoveInstance();
  if (m_cmd != nullptr) CSingleton<CCmdQuara>::RemoveInstance();
  if (m_sorvane != nullptr) CSingleton<CSorvane>::RemoveInstance();
}

void ModuleSession::OnLogLine(void* ctx, int level, const char* /*file*/, int /*line*/, const char* text) {
  if (level > oru::OruLogWarning || text == nullptr) return;
  ModuleSession* self = static_cast<ModuleSession*>(ctx);
  if (!self->m_failures.empty()) self->m_failures += "; ";
  self->m_failures += SetupFailureText(text, self->m_layout);
}

}  // namespace svhost
