#include "host/module_session.h"

#include "messaging/cmd_quara.h"
#include "messaging/file_opts.h"
#include "module/sorvane.h"
#include "platform/oru/dir_com.h"
#include "platform/oru/file_info.h"
#include "platform/oru/log_message.h"

namespace svhost {

namespace {
// The agent installs each build under bin/<arch>.
const char* Arch() { return sizeof(void*) == 8 ? "x64" : "x86"; }
}  // namespace

ModuleSession::ModuleSession(const std::string& agentDir, bool verbose) {
  oru::CLogMessage* log = oru::CLogMessage::GetInstance();
  log->SetEchoToStderr(verbose);
  if (!agentDir.empty()) {
    const std::string agent = oru::CFileInfo(agentDir).absoluteFilePath();
    oru::CDirCom::SetCurrentAppPath(oru::CDirCom(agent).absoluteFilePath(std::string("bin/") + Arch()));
  }

  // The module expects its store root to exist; an agent installation has one.
  oru::CDirCom root(oru::CDirCom::currentAppPath());
  root.cd("../../globalcfg");
  m_storeRoot = root.absolutePath();
  if (!root.exists() && !root.mkpath(m_storeRoot)) {
    m_error = "cannot create the store root " + m_storeRoot;
    return;
  }

  // The module says why it fails in its log; keep those lines for the user.
  log->SetObserver(&ModuleSession::OnLogLine, this);
  m_sorvane = CSingleton<CSorvane>::NewInstance();
  const bool ready = m_sorvane->Init();
  log->SetObserver(nullptr, nullptr);
  if (!ready) {
    m_error = "the quarantine store under " + m_storeRoot + " could not be set up";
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
  self->m_failures += text;
}

}  // namespace svhost
