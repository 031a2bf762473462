#include <cstdint>
#include <vector>

#include "platform/oru/agent_layout.h"
#include "platform/oru/dir_com.h"
#include "platform/oru/file_system.h"
#include "platform/oru/log_message.h"
#include "store/sorvane_private.h"

namespace {
const char kLogSource[] = "SorvanePrivate";

// The line numbers the agent's log readers know these lines by; lines that
// are new carry their source line.
enum LogLine : int {
  kLineNoDatabaseDir = 61,
  kLineNoQuarantineDir = 70,
  kLineNoQuaraHexDir = 79,
  kLineDatabaseOpenFailed = 90,
  kLineDatabaseInitFailed = 95,
};

// Makes the store folder `folder` (absolute, in `root`) unless something of
// that name is there already; logs `failure` when it cannot. The folders
// hold copies of other people's files: private to the agent's account.
bool MakeStoreFolder(const oru::CDirCom& root, const std::string& folder, int level, int line, const char* failure) {
  if (root.exists(folder) || root.mkdir(folder, true)) return true;
  oru::CLogMessage::GetInstance()->log(level, kLogSource, line, "%s", failure);
  return false;
}
}  // namespace

CSorvanePrivate::CSorvanePrivate() = default;

CSorvanePrivate::~CSorvanePrivate() = default;

bool CSorvanePrivate::Init() {
  oru::CLogMessage* log = oru::CLogMessage::GetInstance();
  const oru::CAgentLayout layout = oru::CAgentLayout::OfCurrentProgram();
  const oru::CDirCom root(layout.StoreRoot());

  if (!MakeStoreFolder(root, layout.DatabaseDir(), oru::OruLogWarning, kLineNoDatabaseDir, "mk vestradb dir err")) {
    return false;
  }
  MakeStoreFolder(root, layout.QuarantineDir(), oru::OruLogInfo, kLineNoQuarantineDir, "ffqq mkd quarantine Fail");
  m_strQuaraDir = layout.QuarantineDir();
  MakeStoreFolder(root, layout.QuaraHexDir(), oru::OruLogInfo, kLineNoQuaraHexDir, "ffqq mkd quarahex Fail");
  m_strQuaraHexDir = layout.QuaraHexDir();
  m_strDbPath = layout.DatabaseFile();

  // The store holds other people's files and decides what is deleted and
  // restored: folders that someone else owns, or reached through someone
  // else's link, are not used; folders open to others are closed.
  for (const std::string& folder : {layout.StoreRoot(), layout.DatabaseDir(), m_strQuaraDir, m_strQuaraHexDir}) {
    if (!SecureStoreFolder(folder)) return false;
  }

  if (!m_quaraDb.IsOpen()) MakeDatabaseFile();
  if (!m_quaraDb.IsOpen() && !m_quaraDb.Open(m_strDbPath)) {
    log->log(oru::OruLogError, kLogSource, kLineDatabaseOpenFailed, "open webshell db err:%d", m_quaraDb.GetError());
    return false;
  }
  std::vector<CSorvaneDatabase::SkippedIndex> skipped;
  if (!m_quaraDb.InitTables(skipped)) {
    log->log(oru::OruLogError, kLogSource, kLineDatabaseInitFailed, "init webshell db err:%d", m_quaraDb.GetError());
    return false;
  }
  for (const CSorvaneDatabase::SkippedIndex& index : skipped) {
    log->log(oru::OruLogWarning, kLogSource, __LINE__,
             "webshell db index %s not built, err:%d; the store goes on without it", index.name.c_str(),
             index.code);
  }
  DropStaleRestoreListings();
  return true;
}

void CSorvanePrivate::MakeDatabaseFile() {
  // The records name every quarantined file: a new database is made here,
  // exclusively and the agent's alone from its first moment, rather than by
  // SQLite (0644); its write-ahead log and index take the file's mode.
  oru::IFileSystem& fs = oru::FileSystem();
  std::string dirText, name;
  oru::CFsHandle dir, file;
  oru::FsInfo info;
  if (!oru::SplitParent(m_strDbPath, dirText, name) ||
      fs.OpenDirectory(dirText, oru::FsLinks::FollowTrusted, nullptr, dir) != 0 ||
      fs.InfoAt(dir, name, info) != 0 || info.kind != oru::FsInfo::None) {
    return;  // opening the database then says what is wrong
  }
  fs.CreateFileAt(dir, name, file);
}

bool CSorvanePrivate::SecureStoreFolder(const std::string& folder) {
  oru::CLogMessage* log = oru::CLogMessage::GetInstance();
  oru::IFileSystem& fs = oru::FileSystem();
  oru::CFsHandle handle;
  std::string where;
  const int err = fs.OpenDirectory(folder, oru::FsLinks::FollowTrusted, nullptr, handle, &where);
  // A folder that could not be made fails the operations that need it.
  if (fs.IsMissing(err)) return true;
  if (err == fs.UntrustedLinkCode()) {
    log->log(oru::OruLogError, kLogSource, __LINE__, "store folder %s is reached through a link of another user: %s",
             folder.c_str(), where.c_str());
    return false;
  }
  oru::FsInfo info;
  if (err != 0 || fs.InfoOf(handle, info) != 0) {
    log->log(oru::OruLogError, kLogSource, __LINE__, "store folder %s cannot be opened: %d", folder.c_str(), err);
    return false;
  }
  if (!info.trustedOwner) {
    log->log(oru::OruLogError, kLogSource, __LINE__, "store folder %s belongs to another user", folder.c_str());
    return false;
  }
  if (info.othersCanWrite) {
    const int tightened = fs.MakePrivate(handle);
    log->log(oru::OruLogWarning, kLogSource, __LINE__, "store folder %s was open to others, %s", folder.c_str(),
             tightened == 0 ? "now private" : "and cannot be made private");
    if (tightened != 0) return false;
  }
  return true;
}

void CSorvanePrivate::Uninit() {
  if (m_quaraDb.IsOpen()) m_quaraDb.Close();
}
