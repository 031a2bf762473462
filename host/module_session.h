// The module's lifecycle as the agent's host drives it: CSorvane, CCmdQuara
// and CFileOpts created and initialised in that order, and taken down in
// the order the module requires (handlers' Uninit, CSorvane::Unint, then
// RemoveInstance on each) when the session ends.
#pragma once

#include <string>

#include "platform/oru/agent_layout.h"

class CCmdQuara;
class CFileOpts;
class CSorvane;

namespace svhost {

// The agent's layout: that of `agentDir`, or with it empty the program's
// own, <agent>/bin/<arch>. The module finds the same one.
oru::CAgentLayout AgentLayoutFor(const std::string& agentDir);

class ModuleSession {
 public:
  // `agentDir` empty: the program's own layout, <agent>/bin/<arch>.
  ModuleSession(const std::string& agentDir, bool verbose);
  ~ModuleSession();
  ModuleSession(const ModuleSession&) = delete;
  ModuleSession& operator=(const ModuleSession&) = delete;

  // False with the reason in Error() when the store could not be set up.
  bool Ok() const { return m_ok; }
  const std::string& Error() const { return m_error; }
  // The agent the module works in.
  const oru::CAgentLayout& Layout() const { return m_layout; }

  CCmdQuara& Server() const { return *m_cmd; }
  CFileOpts& Console() const { return *m_opts; }

 private:
  static void OnLogLine(void* ctx, int level, const char* file, int line, const char* text);

  bool m_ok = false;
  std::string m_error;
  oru::CAgentLayout m_layout;
  std::string m_failures;  // failure lines logged while setting up
  CSorvane* m_sorvane = nullptr;
  CCmdQuara* m_cmd = nullptr;
  CFileOpts* m_opts = nullptr;
};

}  // namespace svhost
