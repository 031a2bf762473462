#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/oru/agent_layout.h"
#include "platform/oru/dir_com.h"
#include "platform/oru/file_system.h"
#include "platform/oru/install_trust.h"
#include "platform/oru/log_message.h"
#include "platform/oru/process_hardening.h"
#include "store/fleet_ledger.h"
#include "store/holding_leftovers.h"
#include "store/live_marker.h"
#include "store/log_lines.h"
#include "store/orphan_copies.h"
#include "store/stale_listings.h"
#include "store/store_setup.h"

namespace {
const char kLogSource[] = "SorvanePrivate";

// Makes the store folder `folder` (absolute, in `root`) unless something of
// that name is there already; logs `failure` when it cannot. The folders
// hold copies of other people's files: private to the agent's account. A
// new folder is flushed into its parent before anything goes into it: a
// copy made durable in a folder whose own entry is lost at a power cut
// would be lost with it, while the file it was taken from stays deleted.
bool MakeStoreFolder(const oru::CDirCom& root, const std::string& folder, int level, int line, const char* failure) {
  if (root.exists(folder)) return true;
  // Another process of the agent may make it meanwhile. mkdir gives it
  // 0700 through its own descriptor, whatever the umask.
  if ((root.mkdir(folder, true) || root.exists(folder)) && oru::FileSystem().SyncParentOf(folder) == 0) return true;
  oru::CLogMessage::GetInstance()->log(level, kLogSource, line, "%s", failure);
  return false;
}

// The store's folders, the database and the log are used by name below
// the agent's folder: only sound while nobody but the system and the agent
// can change a folder on the way there. Refused, as a store folder of
// another user's is, when someone else can or when it cannot be told.
bool AgentPathIsTrusted(const std::string& agentDir) {
  oru::CLogMessage* log = oru::CLogMessage::GetInstance();
  const oru::AgentPathTrust trust = oru::CheckAgentPath(agentDir);
  if (trust.verdict == oru::AgentPathTrust::kTrusted) return true;
  std::string why = trust.verdict == oru::AgentPathTrust::kChangeable
                        ? "which another user can change"
                        : "whose security cannot be read (err " + std::to_string(trust.error) + ")";
  if (trust.advisory) {
    log->log(oru::OruLogInfo, kLogSource, sv_store::kLineAgentPathAdvisory,
             "agent folder %s is reached through %s, %s, as this system describes it; its descriptors do not "
             "stand for who may write, so the store is set up all the same",
             agentDir.c_str(), trust.folder.c_str(), why.c_str());
    return true;
  }
  log->log(oru::OruLogError, kLogSource, sv_store::kLineAgentPathRefused,
           "agent folder %s is reached through %s, %s: the store is not set up", agentDir.c_str(), trust.folder.c_str(),
           why.c_str());
  return false;
}

// Once for the process: the system's own refusal of links that users made,
// where it has one.
void EnableRedirectionTrustOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (const int err = oru::EnableRedirectionTrust()) {
      oru::CLogMessage::GetInstance()->log(oru::OruLogInfo, kLogSource, sv_store::kLineNoRedirectionTrust,
                                           "redirection trust policy not available: %d", err);
    }
  });
}

// The entries of a store folder, 0 when it is missing; a listing that
// fails gives its code.
int CountEntries(const std::string& folder, std::size_t& count) {
  oru::IFileSystem& fs = oru::FileSystem();
  oru::CFsHandle dir;
  const int openError = fs.OpenDirectory(folder, oru::FsLinks::FollowTrusted, nullptr, dir);
  if (fs.IsMissing(openError)) return 0;
  if (openError != 0) return openError;
  std::vector<std::string> names;
  if (const int listError = fs.ListDir(dir, names)) return listError;
  for (const std::string& name : names) {
    if (name != "." && name != "..") ++count;
  }
  return 0;
}

// A database without its records' table is new. Next to stored copies it
// is one that was emptied or lost: made anew, it would drop every record
// without a word while the copies stay, named by nothing. It is not given
// its tables and the store is not set up, until the database is put back or
// the copies are moved away. A folder that cannot be listed cannot tell.
bool RecordsAreNotLost(CSorvaneDatabase& db, const std::string& dbPath, const std::vector<std::string>& copyDirs) {
  if (db.HasQuaraTable() != CSorvaneDatabase::Answer::kNo) return true;
  oru::CLogMessage* log = oru::CLogMessage::GetInstance();
  std::size_t copies = 0;
  for (const std::string& dir : copyDirs) {
    if (const int err = CountEntries(dir, copies)) {
      log->log(oru::OruLogError, kLogSource, sv_store::kLineEmptyDatabaseUnlisted,
               "webshell db %s holds no records and the store folder %s cannot be listed (err %d): the database "
               "is not made anew",
               dbPath.c_str(), dir.c_str(), err);
      return false;
    }
  }
  if (copies == 0) return true;
  log->log(oru::OruLogError, kLogSource, sv_store::kLineDatabaseLost,
           "webshell db %s holds no records while the store holds %u stored copies: it was emptied or lost, and "
           "is not made anew; put the database back, or move the copies away",
           dbPath.c_str(), static_cast<unsigned>(copies));
  return false;
}
}  // namespace

bool sv_store::StoreSetup::Init() {
  oru::CLogMessage* log = oru::CLogMessage::GetInstance();
  const oru::CAgentLayout layout = oru::CAgentLayout::OfCurrentProgram();
  const oru::CDirCom root(layout.StoreRoot());

  EnableRedirectionTrustOnce();
  if (!AgentPathIsTrusted(layout.AgentDir())) return false;
  if (!MakeStoreFolder(root, layout.DatabaseDir(), oru::OruLogWarning, kLineNoDatabaseDir, "mk vestradb dir err")) {
    return false;
  }
  MakeStoreFolder(root, layout.QuarantineDir(), oru::OruLogInfo, kLineNoQuarantineDir, "ffqq mkd quarantine Fail");
  m_store.quaraDir = layout.QuarantineDir();
  MakeStoreFolder(root, layout.QuaraHexDir(), oru::OruLogInfo, kLineNoQuaraHexDir, "ffqq mkd quarahex Fail");
  m_store.quaraHexDir = layout.QuaraHexDir();
  m_store.dbPath = layout.DatabaseFile();

  // The store holds other people's files and decides what is deleted and
  // restored: folders that someone else owns, or reached through someone
  // else's link, are not used; folders open to others are closed.
  for (const std::string& folder : {layout.StoreRoot(), layout.DatabaseDir(), m_store.quaraDir, m_store.quaraHexDir}) {
    if (!SecureStoreFolder(folder)) return false;
  }

  // This process uses the store from here on (see live_marker.h); without
  // its marker it puts nothing right that others may be doing. The marker
  // stays beside the database this process has open: a set-up that keeps
  // the open database keeps its marker too.
  if (!m_store.db.IsOpen()) {
    if (const int err = sv_store::ClaimLiveMarker(layout.DatabaseDir())) {
      log->log(oru::OruLogInfo, kLogSource, sv_store::kLineNoLiveMarker,
               "store marker of this process not made, err:%d", err);
    }
    MakeDatabaseFile();
  }
  if (!m_store.db.IsOpen() && !m_store.db.Open(m_store.dbPath)) {
    log->log(oru::OruLogError, kLogSource, kLineDatabaseOpenFailed, "open webshell db err:%d", m_store.db.GetError());
    return false;
  }
  if (!RecordsAreNotLost(m_store.db, m_store.dbPath, {m_store.quaraDir, m_store.quaraHexDir})) return false;
  std::vector<CSorvaneDatabase::SkippedIndex> skipped;
  if (!m_store.db.InitTables(skipped)) {
    log->log(oru::OruLogError, kLogSource, kLineDatabaseInitFailed, "init webshell db err:%d", m_store.db.GetError());
    return false;
  }
  for (const CSorvaneDatabase::SkippedIndex& index : skipped) {
    log->log(oru::OruLogWarning, kLogSource, sv_store::kLineIndexSkipped,
             "webshell db index %s not built, err:%d; the store goes on without it", index.name.c_str(), index.code);
  }
  m_leftovers.SetUpHoldingNotes();
  m_fleet.SetUpFleetTable();
  m_orphans.RemoveOrphanCopies();
  m_stale.DropStaleRestoreListings();
  return true;
}

void sv_store::StoreSetup::MakeDatabaseFile() {
  // The records name every quarantined file: a new database is made here,
  // exclusively and the agent's alone from its first moment, rather than by
  // SQLite (0644); its write-ahead log and index take the file's mode (on
  // Windows, the folder's private DACL). SQLite opens it by name after: sound
  // only because the agent's path was found to be the system's alone.
  oru::IFileSystem& fs = oru::FileSystem();
  std::string dirText, name;
  oru::CFsHandle dir, file;
  oru::FsInfo info;
  if (!oru::SplitParent(m_store.dbPath, dirText, name) ||
      fs.OpenDirectory(dirText, oru::FsLinks::FollowTrusted, nullptr, dir) != 0 || fs.InfoAt(dir, name, info) != 0 ||
      info.kind != oru::FsInfo::None) {
    return;  // opening the database then says what is wrong
  }
  fs.CreateFileAt(dir, name, file);
}

bool sv_store::StoreSetup::SecureStoreFolder(const std::string& folder) {
  oru::CLogMessage* log = oru::CLogMessage::GetInstance();
  oru::IFileSystem& fs = oru::FileSystem();
  oru::CFsHandle handle;
  std::string where;
  const int err = fs.OpenDirectory(folder, oru::FsLinks::FollowTrusted, nullptr, handle, &where);
  // A folder that could not be made fails the operations that need it.
  if (fs.IsMissing(err)) return true;
  if (err == fs.UntrustedLinkCode()) {
    log->log(oru::OruLogError, kLogSource, sv_store::kLineStoreFolderForeignLink,
             "store folder %s is reached through a link of another user: %s", folder.c_str(), where.c_str());
    return false;
  }
  oru::FsInfo info;
  if (err != 0 || fs.InfoOf(handle, info) != 0) {
    log->log(oru::OruLogError, kLogSource, sv_store::kLineStoreFolderNotOpened, "store folder %s cannot be opened: %d",
             folder.c_str(), err);
    return false;
  }
  if (!info.trustedOwner) {
    log->log(oru::OruLogError, kLogSource, sv_store::kLineStoreFolderForeign, "store folder %s belongs to another user",
             folder.c_str());
    return false;
  }
  if (info.othersCanWrite) {
    const int tightened = fs.MakePrivate(handle);
    log->log(oru::OruLogWarning, kLogSource, sv_store::kLineStoreFolderOpen, "store folder %s was open to others, %s",
             folder.c_str(), tightened == 0 ? "now private" : "and cannot be made private");
    if (tightened != 0) return false;
  }
  return true;
}

void sv_store::StoreSetup::Uninit() {
  if (m_store.db.IsOpen()) m_store.db.Close();
  sv_store::ReleaseLiveMarker();
}
