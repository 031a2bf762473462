/*
 * Builds each path of the installation from a single stored string, the absolute agent folder. The
 * methods build on one another, so a changed folder name carries through to all that lies below
 * it.
 */
#include "platform/oru/agent_layout.h"

#include "platform/oru/dir_com.h"

namespace oru {

namespace {

// Ends in a slash because ProgramDir appends the architecture directly, giving "bin/x64" where
// pointers have 8 bytes.
const char kProgramsDir[] = "bin/";
const char kLogDir[] = "log";
const char kLogFile[] = "sorvane.log";
const char kStoreRoot[] = "globalcfg";
const char kWhiteListDatabase[] = "whitelist.db";
const char kWhiteListFile[] = "whitelist.json";
const char kImportedSuffix[] = ".imported";
const char kDatabaseDir[] = "vestradb";
const char kDatabaseFile[] = "webshell.db";
// The leading slash matters: these two names are appended to the store root as plain text, not
// joined through Inside.
const char kQuarantineDir[] = "/quarantine";
const char kQuaraHexDir[] = "/quara_hex";

// The agent installs each build under bin/<arch>.
const char* Arch() { return sizeof(void*) == 8 ? "x64" : "x86"; }

std::string Inside(const std::string& dir, const std::string& name) { return CDirCom(dir).absoluteFilePath(name); }

}  // namespace

CAgentLayout::CAgentLayout(const std::string& agentDir) : m_strAgentDir(CDirCom(agentDir).absolutePath()) {}

// Undoes ProgramDir: from /a/bin/x64 the two steps up lead to /a, which the constructor then makes
// absolute.
CAgentLayout CAgentLayout::OfProgramDir(const std::string& programDir) {
  return CAgentLayout(Inside(programDir, "../.."));
}

CAgentLayout CAgentLayout::OfCurrentProgram() { return OfProgramDir(CDirCom::currentAppPath()); }

std::string CAgentLayout::ProgramDir() const { return Inside(m_strAgentDir, std::string(kProgramsDir) + Arch()); }

std::string CAgentLayout::LogDir() const { return Inside(m_strAgentDir, kLogDir); }

std::string CAgentLayout::LogFile() const { return Inside(LogDir(), kLogFile); }

std::string CAgentLayout::StoreRoot() const { return Inside(m_strAgentDir, kStoreRoot); }

std::string CAgentLayout::WhiteListDatabase() const { return Inside(StoreRoot(), kWhiteListDatabase); }

std::string CAgentLayout::WhiteListFile() const { return Inside(StoreRoot(), kWhiteListFile); }

// The suffix goes on the end of the full path, so the renamed file stays in the same folder as the
// original.
std::string CAgentLayout::WhiteListImportedFile() const { return WhiteListFile() + kImportedSuffix; }

std::string CAgentLayout::DatabaseDir() const { return Inside(StoreRoot(), kDatabaseDir); }

std::string CAgentLayout::DatabaseFile() const { return Inside(DatabaseDir(), kDatabaseFile); }

// Joining through Inside could change the separator, and with it the form that existing records
// hold.
std::string CAgentLayout::QuarantineDir() const { return StoreRoot() + kQuarantineDir; }

std::string CAgentLayout::QuaraHexDir() const { return StoreRoot() + kQuaraHexDir; }

}  // namespace oru
