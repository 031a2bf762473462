// The agent's installation on disk, and the only code that knows its folder
// and file names:
//
//   <agent>/bin/<arch>/                 the agent's programs and libraries
//   <agent>/log/sorvane.log             the module's log
//   <agent>/globalcfg/                  the store root
//   <agent>/globalcfg/whitelist.db      the white list (SQLite)
//   <agent>/globalcfg/whitelist.json    the white list of earlier builds, taken
//                                       over into whitelist.db once and then
//                                       renamed whitelist.json.imported
//   <agent>/globalcfg/vestradb/webshell.db   the quarantine database
//   <agent>/globalcfg/quarantine/       copies under random names
//   <agent>/globalcfg/quara_hex/        copies named by their checksum
//
// Pure text: nothing is looked up or created. Paths are absolute, with the
// platform's separators, except that the two copy folders are the store
// root followed by "/" and the folder's name on every platform, the form the
// store's records and log lines have always had.
#pragma once

#include <string>

#include "platform/export.h"

namespace oru {

class ORU_API CAgentLayout {
 public:
  // The agent installed at `agentDir` (made absolute).
  explicit CAgentLayout(const std::string& agentDir);
  // The agent whose programs run from `programDir`, two levels below it.
  static CAgentLayout OfProgramDir(const std::string& programDir);
  // The agent of CDirCom::currentAppPath(). Asked afresh by each caller:
  // hosts and tests move the program's directory.
  static CAgentLayout OfCurrentProgram();

  const std::string& AgentDir() const { return m_strAgentDir; }
  // bin/x64 or bin/x86, for the build that runs.
  std::string ProgramDir() const;
  std::string LogDir() const;
  std::string LogFile() const;
  std::string StoreRoot() const;
  std::string WhiteListDatabase() const;
  // The list file of earlier builds, and the name it keeps once taken over.
  std::string WhiteListFile() const;
  std::string WhiteListImportedFile() const;
  std::string DatabaseDir() const;
  std::string DatabaseFile() const;
  std::string QuarantineDir() const;
  std::string QuaraHexDir() const;

 private:
  std::string m_strAgentDir;
};

}  // namespace oru
