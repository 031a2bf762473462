#include <cstdint>
#include <vector>

#include "platform/oru/dir_com.h"
#include "platform/oru/file_com.h"
#include "platform/oru/file_info.h"
#include "platform/oru/file_system.h"
#include "platform/oru/log_message.h"
#include "store/sorvane_private.h"

namespace {
const char kLogSource[] = "SorvanePrivate";
const char kStoreRoot[] = "../../globalcfg";
const std::uint32_t kOwnerOnly = 0x6600;  // read and write for the owner
}  // namespace

CSorvanePrivate::CSorvanePrivate() = default;

CSorvanePrivate::~CSorvanePrivate() = default;

bool CSorvanePrivate::Init() {
  oru::CLogMessage* log = oru::CLogMessage::GetInstance();
  // The store directories hold copies of other people's files: private to
  // the agent's account.
  const bool privateDir = true;

  oru::CDirCom dir(oru::CDirCom::currentAppPath());
  dir.cd(kStoreRoot);
  if (!dir.exists("vestradb") && !dir.mkdir("vestradb", privateDir)) {
    log->log(oru::OruLogWarning, kLogSource, 61, "mk vestradb dir err");
    return false;
  }

  dir = oru::CDirCom::currentAppPath();
  dir.cd(kStoreRoot);
  if (!dir.exists("quarantine") && !dir.mkdir("quarantine", privateDir)) {
    log->log(oru::OruLogInfo, kLogSource, 70, "ffqq mkd quarantine Fail");
  }
  m_strQuaraDir = dir.absolutePath() + "/quarantine";

  dir = oru::CDirCom::currentAppPath();
  dir.cd(kStoreRoot);
  if (!dir.exists("quara_hex") && !dir.mkdir("quara_hex", privateDir)) {
    log->log(oru::OruLogInfo, kLogSource, 79, "ffqq mkd quarahex Fail");
  }
  m_strQuaraHexDir = dir.absolutePath() + "/quara_hex";

  dir.cd("vestradb");
  m_strDbPath = dir.absoluteFilePath("webshell.db");

  // The store holds other people's files and decides what is deleted and
  // restored: folders that someone else owns, or reached through someone
  // else's link, are not used; folders open to others are closed.
  const std::string dbDir = dir.absolutePath();
  for (const std::string& folder : {oru::CFileInfo(m_strQuaraDir).GetParentDir(), dbDir, m_strQuaraDir,
                                    m_strQuaraHexDir}) {
    if (!SecureStoreFolder(folder)) return false;
  }

  // The records name every quarantined file: a new database is the agent's
  // alone (SQLite's journals take the database file's mode).
  if (!m_quaraDb.IsOpen() && !oru::CFileInfo::exists(m_strDbPath)) {
    oru::CFileCom db(m_strDbPath);
    if (db.open(oru::FileComReadWrite)) db.SetPermissions(kOwnerOnly);
  }
  if (!m_quaraDb.IsOpen() && !m_quaraDb.Open(m_strDbPath)) {
    log->log(oru::OruLogError, kLogSource, 90, "open webshell db err:%d", m_quaraDb.GetError());
    return false;
  }
  std::vector<CSorvaneDatabase::SkippedIndex> skipped;
  if (!m_quaraDb.InitTables(skipped)) {
    log->log(oru::OruLogError, kLogSource, 95, "init webshell db err:%d", m_quaraDb.GetError());
    return false;
  }
  for (const CSorvaneDatabase::SkippedIndex& index : skipped) {
    log->log(oru::OruLogWarning, kLogSource, __LINE__,
             "webshell db index %s not built, err:%d; the store goes on without it", index.name.c_str(),
             index.code);
  }
  return true;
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
