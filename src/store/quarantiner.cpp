#include "store/quarantiner.h"
#include "files/error_text.h"
#include "files/file_handle_closer.h"
#include "files/file_removal.h"
#include "files/opened_path.h"
#include "files/stored_format.h"
#include "platform/common/file_permission.h"
#include "platform/oru/algorithm_util.h"
#include "platform/oru/dir_com.h"
#include "platform/oru/file_info.h"
#include "platform/oru/file_util.h"
#include "platform/oru/log_message.h"
#include "platform/oru/md5.h"
#include "platform/oru/string_util.h"
#include "platform/oru/time_util.h"
#include "platform/oru/tool_util.h"
#include "platform/winops/win_ops.h"
#include "store/fleet_ledger.h"
#include "store/log_lines.h"
#include "store/quara_plan.h"
#include "store/store_files.h"

namespace {
const char kLogSource[] = "SorvanePrivate";
const char kTimeFormat[] = "%Y-%m-%d %H:%M:%S";
const int kNameAttempts = 5;
const std::size_t kStoredNameLength = 32;

}  // namespace

bool sv_store::Quarantiner::GetQuaraFileMd5(const std::string& path, std::string& checksum) {
  if (path.empty()) return false;
  checksum.clear();
  if (!m_store.EnsureDbOpen()) return false;
  return m_store.db.GetMd5ByPath(path, checksum);
}

// A missing file counts as quarantined when its newest record and that
// record's stored copy are both there.
bool sv_store::Quarantiner::IsQuarantinedOnRecord(const std::string& path) {
  std::string recorded;
  if (!GetQuaraFileMd5(path, recorded) || recorded.empty()) return false;
  if (!m_store.EnsureDbOpen()) return false;
  std::int64_t rowid = 0;
  int kind = 0;
  if (!m_store.GetQuaraRecordRowidAndType(path, recorded, rowid, kind) || rowid == 0) return false;
  std::string quarFile, permission;
  if (!m_store.db.GetQuaraFileByRowid(rowid, quarFile, permission) || !StoreContext::IsPlainStoredName(quarFile))
    return false;
  const std::string dir = m_store.StoreDirOf(KindOfRecord(kind));
  oru::IFileSystem& fs = oru::FileSystem();
  oru::CFsHandle storeDir;
  oru::FsInfo copy;
  return !dir.empty() && fs.OpenDirectory(dir, oru::FsLinks::FollowTrusted, nullptr, storeDir) == 0 &&
         fs.InfoAt(storeDir, quarFile, copy) == 0 && copy.kind != oru::FsInfo::None;
}

bool sv_store::Quarantiner::CheckSource(sv_store::QuaraPlan& plan, sv_files::HeldFolders* held) {
  oru::CLogMessage* log = oru::CLogMessage::GetInstance();
  const std::string& path = plan.path;
  if (m_store.IsInsideStore(path)) {
    log->log(oru::OruLogWarning, kLogSource, sv_store::kLineQuaraInsideStore, "quara:%s refused, it is in the store",
             path.c_str());
    plan.Decide(false, Result::Failed(emRetFailed, "file is in the quarantine store"));
    return false;
  }
  // The file is opened once, and everything after works on that handle: a
  // link, FIFO, folder or device at the path names no file to take, and a
  // name swapped later cannot bring another file in.
  oru::IFileSystem& fs = oru::FileSystem();
  int openError = OpenForQuarantine(path, plan.source, held);
  if (openError != 0 && !fs.IsMissing(openError) && openError != fs.NotAFileCode()) {
    // There is a file, which cannot be opened: that is no "not found".
    const bool denied = winops::IsAccessDenied(openError);
    const char* words = denied                                ? "access denied"
                        : winops::IsHeldByAnother(openError)  ? "held by another process"
                        : openError == fs.UntrustedLinkCode() ? "reached through a link of another user"
                                                              : "cannot be opened";
    const std::string text = std::string("file ") + words + ": " + StoreFiles::GetErrorStr(openError);
    log->log(oru::OruLogInfo, kLogSource, sv_store::kLineQuaraNotOpened, "quara:%s %s", path.c_str(), text.c_str());
    plan.Decide(false, Result::Failed(denied ? emRetAccessDenied : emRetFailed, text));
    return false;
  }
  if (openError != 0) {
    log->log(oru::OruLogInfo, kLogSource, kLineOpenFailed, "file:%s not found", path.c_str());
    if (IsQuarantinedOnRecord(path)) {
      plan.Decide(true, Result::Done("quara ok"));
      return false;
    }
    plan.Decide(false, Result::Failed(emRetFileNotFound, "file not found"));
    log->log(oru::OruLogInfo, kLogSource, kLineNotFound, "quara:%s not found", path.c_str());
    return false;
  }

  std::string digest;
  const int hashError = sv_files::HashOpened(plan.source.file, digest);
  const std::string actual = hashError == 0 ? oru::CAlgorithmUtil::toHex(digest) : std::string();
  if (!oru::CStringUtil::stringEqual(actual, plan.checksum, false)) {
    log->log(oru::OruLogInfo, kLogSource, kLineMd5Differs,
             "quara file :%s check sum is no equ, cur checksum:%s target checksum:%s", path.c_str(), actual.c_str(),
             plan.checksum.c_str());
    plan.Decide(false, Result::Failed(emRetMd5NotMatch, "md5 not match"));
    return false;
  }
  plan.computed = actual;
  return true;
}

void sv_store::Quarantiner::DecideFailedCopy(sv_store::QuaraPlan& plan, const Result& failed) {
  plan.Decide(false, failed);
}

bool sv_store::Quarantiner::FreezeSource(sv_store::QuaraPlan& plan) {
  oru::CLogMessage* log = oru::CLogMessage::GetInstance();
  oru::IFileSystem& fs = oru::FileSystem();
  const oru::CFsHandle& file = plan.source.file;
  // What restore gives back, read before anything of it changes.
  if (!plan.permissionRead) ReadPermission(plan);
  // Without it nothing could be given back: the file is taken unfrozen.
  if (plan.descp.empty()) return true;
  // A freeze nobody noted would outlive a kill with nothing to undo it.
  if (!plan.freezeNoted && !NoteFreezes({&plan})) {
    // Nothing is changed yet: it fails as a record that cannot be written.
    const std::string text = "SQLite Error:" + CSqliteDb::CodeAndWords(m_store.db.GetError());
    log->log(oru::OruLogWarning, kLogSource, kLineRecordFailed, "write quara record fail:%s", text.c_str());
    plan.Decide(false, Result::Failed(emRetFailed, text));
    return false;
  }
  int frozen = fs.FreezeOpenedFile(file);
  bool cleared = false;
  if (frozen != 0 && fs.ClearBlockingAttributes(file, cleared) == 0 && cleared) frozen = fs.FreezeOpenedFile(file);
  plan.frozen = true;  // a freeze that failed half way is undone too
  std::string text;
  emResotrOptRetCode code = emRetFailed;
  if (frozen != 0) {
    text = "file cannot be taken from its users: " + StoreFiles::GetErrorStr(frozen);
    if (winops::IsAccessDenied(frozen)) code = emRetAccessDenied;
  } else if (const int writers = fs.CheckNoWriters(file)) {
    text = "file is open for writing by another process: " + StoreFiles::GetErrorStr(writers);
  } else {
    // From here on nobody else can open, write, chmod or link it: what it
    // is now, its change time included, is what the steps after compare
    // with. Size and content time are as they were when it was hashed.
    oru::FsInfo now;
    if (fs.InfoOf(file, now) == 0 && now.UnwrittenSince(plan.source.seen)) {
      plan.source.seen = now;
      return true;
    }
    text = "file changed during quarantine";
  }
  log->log(oru::OruLogInfo, kLogSource, sv_store::kLineQuaraNotFrozen, "quara file :%s %s", plan.path.c_str(),
           text.c_str());
  ThawSource(plan);
  plan.Decide(false, Result::Failed(code, text));
  return false;
}

void sv_store::Quarantiner::ThawSource(sv_store::QuaraPlan& plan) {
  if (!plan.frozen) return;
  plan.frozen = false;
  CFilePermission permission;
  if (!permission.RecoverFilePermission(plan.source.file, plan.descp)) {
    // Its note stays: the next start tries again.
    oru::CLogMessage::GetInstance()->log(oru::OruLogError, kLogSource, sv_store::kLineQuaraNotThawed,
                                         "quara file :%s owner and mode not given back: %s", plan.path.c_str(),
                                         StoreFiles::GetErrorStr(permission.GetError()).c_str());
    return;
  }
  if (plan.freezeNoted && m_store.EnsureDbOpen()) DropFreezeNote(plan);
}

bool sv_store::Quarantiner::NoteFreezes(const std::vector<sv_store::QuaraPlan*>& plans) {
  if (plans.empty()) return true;
  if (!m_store.EnsureDbOpen()) return false;
  const bool together = plans.size() > 1 && m_store.db.Begin();
  bool noted = true;
  for (sv_store::QuaraPlan* plan : plans) {
    CSorvaneDatabase::HoldingNote note;
    note.parent = plan->source.at.dir.path();
    note.name = plan->source.at.name;
    note.srcpath = plan->path;
    note.checksum = plan->computed;
    note.quara_type = RecordedKind(plan->kind);
    note.device = static_cast<std::int64_t>(plan->source.seen.device);
    note.inode = static_cast<std::int64_t>(plan->source.seen.inode);
    note.permission = plan->descp;
    if (!m_store.db.AddFreezeNote(note)) {
      noted = false;
      break;
    }
    if (!together) plan->freezeNoted = true;
  }
  if (together) {
    noted = noted && m_store.db.Commit();
    if (!noted && !m_store.db.RollBack()) m_store.db.Close();
    for (sv_store::QuaraPlan* plan : plans) plan->freezeNoted = noted;
  }
  return noted;
}

bool sv_store::Quarantiner::DropFreezeNote(sv_store::QuaraPlan& plan) {
  if (!m_store.db.DropFreezeNote(plan.source.at.dir.path(), plan.source.at.name,
                                 static_cast<std::int64_t>(plan.source.seen.device),
                                 static_cast<std::int64_t>(plan.source.seen.inode))) {
    return false;
  }
  plan.freezeNoted = false;
  return true;
}

std::string sv_store::Quarantiner::TakenText(const sv_store::QuaraPlan& plan) {
  std::string text = "quara ok";
  if (plan.namesLeft == 0) return text;
  text += ", " + std::to_string(plan.namesLeft) + (plan.namesLeft == 1 ? " other name remains" : " other names remain");
  return text + (plan.frozen ? ", frozen" : ", not frozen");
}

void sv_store::Quarantiner::ReadPermission(sv_store::QuaraPlan& plan) {
  plan.descp = CFilePermission().GetFilePermissionDescp(plan.source.file);
  plan.permissionRead = true;
  if (plan.descp.empty()) {
    oru::CLogMessage::GetInstance()->log(oru::OruLogInfo, kLogSource, kLineNoPermission, "permission len==0");
  }
}

bool sv_store::Quarantiner::RecordQuarantine(sv_store::QuaraPlan& plan) {
  std::string err;
  // The record, the holding folder's note and the end of the freeze's note
  // are one commit: a kill leaves either the freeze's note or the record.
  const bool together = m_store.EnsureDbOpen() && m_store.db.Begin();
  bool recorded =
      ReplyOk(WebShellToDb(plan.path, plan.computed, plan.storedName, plan.descp, RecordedKind(plan.kind)), err);
  // The holding folder is noted before it is made; without its note no
  // removal goes ahead, and the record goes again.
  if (recorded &&
      (!NoteHolding(plan) || !m_fleet.AddFleetEntry(plan.fleet) ||
       (plan.freezeNoted && !m_store.db.DropFreezeNote(plan.source.at.dir.path(), plan.source.at.name,
                                                       static_cast<std::int64_t>(plan.source.seen.device),
                                                       static_cast<std::int64_t>(plan.source.seen.inode))))) {
    oru::CStringUtil::strprintf(err, "SQLite Error:%d", m_store.db.GetError());
    if (!together) {
      m_fleet.DropUnfinishedRecord(plan);
      if (plan.noted) m_store.db.DropHoldingNote(plan.source.at.dir.path(), plan.holdName);
    }
    recorded = false;
  }
  if (together) {
    if (recorded && !m_store.db.Commit()) {
      oru::CStringUtil::strprintf(err, "SQLite Error:%d", m_store.db.GetError());
      recorded = false;
    }
    // A transaction left open would hold every later record back.
    if (!recorded && !m_store.db.RollBack()) m_store.db.Close();
  }
  if (recorded) {
    plan.freezeNoted = false;
    return true;
  }
  plan.noted = false;
  plan.Decide(false, Result::Failed(emRetFailed, err));
  oru::CLogMessage::GetInstance()->log(oru::OruLogWarning, kLogSource, kLineRecordFailed, "write quara record fail:%s",
                                       err.c_str());
  return false;
}

bool sv_store::Quarantiner::NoteHolding(sv_store::QuaraPlan& plan) {
  if (plan.holdName.empty()) plan.holdName = NewHoldingName();
  if (plan.holdName.size() <= 9) return false;
  CSorvaneDatabase::HoldingNote note;
  note.parent = plan.source.at.dir.path();
  note.hold = plan.holdName;
  note.name = plan.source.at.name;
  note.srcpath = plan.path;
  note.checksum = plan.computed;
  note.quar_file = plan.storedName;
  note.quara_type = RecordedKind(plan.kind);
  note.device = static_cast<std::int64_t>(plan.source.seen.device);
  note.inode = static_cast<std::int64_t>(plan.source.seen.inode);
  note.permission = plan.descp;
  plan.noted = m_store.db.AddHoldingNote(note);
  return plan.noted;
}

std::string sv_store::Quarantiner::NewHoldingName() { return ".sorvane-" + sv_files::UnguessableName(12); }

void sv_store::Quarantiner::DropHoldingNotes(const std::vector<const sv_store::QuaraPlan*>& plans) {
  oru::IFileSystem& fs = oru::FileSystem();
  std::vector<const sv_store::QuaraPlan*> gone;
  for (const sv_store::QuaraPlan* plan : plans) {
    if (!plan->noted) continue;
    // The notes of a shared folder go together, once.
    bool seen = false;
    for (const sv_store::QuaraPlan* other : gone) {
      seen = seen || (other->holdName == plan->holdName && other->source.at.dir.path() == plan->source.at.dir.path());
    }
    oru::FsInfo left;
    // A folder still there (its removal failed) keeps its notes.
    if (!seen && fs.InfoAt(plan->source.at.dir, plan->holdName, left) == 0 && left.kind == oru::FsInfo::None) {
      gone.push_back(plan);
    }
  }
  if (gone.empty() || !m_store.EnsureDbOpen()) return;
  // A note left behind costs a look at start-up, nothing more.
  const bool together = gone.size() > 1 && m_store.db.Begin();
  for (const sv_store::QuaraPlan* plan : gone) m_store.db.DropHoldingNote(plan->source.at.dir.path(), plan->holdName);
  if (together && !m_store.db.Commit() && !m_store.db.RollBack()) m_store.db.Close();
}

bool sv_store::Quarantiner::RemoveSource(sv_store::QuaraPlan& plan, const oru::CFsHandle* hold) {
  oru::CLogMessage* log = oru::CLogMessage::GetInstance();
  oru::IFileSystem& fs = oru::FileSystem();
  std::string err = plan.callerText;
  oru::FsRemoval removal;
  removal.holdName = plan.holdName;
  // Its name is unique in its folder, so in the folder's holding folder too.
  removal.heldName = plan.source.at.name;
  removal.hold = hold;
  const oru::Status removed = sv_files::RemoveOpenedWithRetries(plan.source, &removal);
  int removeError = removed.sysError();
  bool putBack = true;
  if (ReplyOk(Result::Of(removed, emRetFailed), err)) {
    oru::FsInfo after;
    // The removal itself changes the file's change time, not its content.
    if (fs.InfoOf(plan.source.file, after) == 0 && after.UnwrittenSince(plan.source.seen)) {
      plan.namesLeft = removal.namesLeft;
      const std::string taken = TakenText(plan);
      plan.Decide(true, Result::Done(taken));
      if (plan.namesLeft > 0) {
        log->log(oru::OruLogWarning, kLogSource, sv_store::kLineQuaraTakenNamesLeft, "quara file :%s taken, %s",
                 plan.path.c_str(), taken.c_str() + 10);
      }
      return true;
    }
    // Written to between the last check and the removal: the copy lacks
    // what came last, so the file goes back whole and nothing is taken.
    putBack = PutBackChanged(plan.source, plan.descp);
    removeError = fs.ChangedCode();
  }
  log->log(oru::OruLogInfo, kLogSource, kLineRemoveFailed, "quara_file RemoveFile Fail : %s error : %s",
           plan.path.c_str(), err.c_str());
  if (!putBack) {
    // Its name is gone and it could not be made again whole: the record
    // and the copy of what was checked are all that is left of it.
    plan.Decide(false, Result::Failed(emRetFailed,
                                      "file changed during quarantine and could not be put back whole; "
                                      "its quarantined copy is kept"));
    return true;
  }
  if (fs.IsNoSpace(removeError) && plan.frozen) {
    // No room for the removal's holding folder: the name stays, but the
    // content stays out of service at it, and it is on record.
    const std::string kept =
        "quara ok, the name could not be removed (" + StoreFiles::GetErrorStr(removeError) + "), frozen";
    plan.Decide(true, Result::Done(kept));
    log->log(oru::OruLogWarning, kLogSource, sv_store::kLineQuaraNameKept, "quara file :%s %s", plan.path.c_str(),
             kept.c_str());
    return true;
  }
  if (removeError == fs.ChangedCode()) {
    plan.Decide(false, Result::Failed(emRetFailed, "file changed during quarantine"));
  } else {
    plan.Decide(false, Result::Failed(winops::IsAccessDenied(removeError) ? emRetAccessDenied : emRetFailed, err));
  }
  ThawSource(plan);
  m_fleet.DropUnfinishedRecord(plan);
  return false;
}

void sv_store::Quarantiner::RollBackCopy(const sv_store::QuaraPlan& plan, const oru::CFsHandle& storeDir) {
  // Roll the stored copy back; a kind 1 copy that another record uses, or
  // may use as far as the database can tell, stays.
  const bool shared =
      plan.kind == CopyKind::kShared &&
      m_store.db.QuaraFileInUse(plan.checksum, RecordedKind(CopyKind::kShared)) != CSorvaneDatabase::Answer::kNo;
  if (shared) return;
  const Result removed = StoreFiles::RemoveStoredCopy(storeDir, plan.storedName);
  if (!removed.ok()) {
    std::string text;
    Reply(removed, text);
    oru::CLogMessage::GetInstance()->log(oru::OruLogInfo, kLogSource, kLineRollbackRemoveFailed,
                                         "restore_file remove old : %s RemoveFile Fail error : %s",
                                         plan.storedPath.c_str(), text.c_str());
  }
}

int sv_store::Quarantiner::OpenForQuarantine(const std::string& path, sv_files::OpenedFile& source,
                                             sv_files::HeldFolders* held) {
  // Another process that holds the file without sharing it (Windows) gets
  // the same chances as at the deletion: a pause, then its handles closed.
  // Each attempt is a walk to the file's folder (or the folder a batch's
  // walk already holds) and one look-up of its name there, not through a
  // final link; an attempt that failed opened no file, so no step rests on
  // what an earlier one found at the name.
  const auto tryOpen = [&] {
    return sv_files::OpenFileOf(path, oru::FsLinks::Follow, oru::IFileSystem::Access::Quarantine, source, held);
  };
  return sv_files::RetryWhileBlocked(
      path, true, tryOpen, [](int err) { return !winops::IsSharingViolation(err); }, [](int) { return false; });
}

sv_store::Result sv_store::Quarantiner::OpenStoreDir(CopyKind kind, oru::CFsHandle& storeDir) {
  oru::CLogMessage* log = oru::CLogMessage::GetInstance();
  const std::string& dir = kind == CopyKind::kOwn ? m_store.quaraDir : m_store.quaraHexDir;
  if (kind == CopyKind::kOwn) {
    Result made = MakeSureDirPath(m_store.quaraDir);
    if (!made.ok()) {
      log->WriteLogMessage("quara path not found", oru::OruLogInfo);
      return made;
    }
  }
  if (const int openError = oru::FileSystem().OpenDirectory(dir, oru::FsLinks::FollowTrusted, nullptr, storeDir)) {
    log->log(oru::OruLogInfo, kLogSource, CopyLogLine(kind), CopyLogText(kind),
             StoreFiles::GetErrorStr(openError).c_str());
    std::string text;
    return Result::Failed(emRetFailed, oru::CStringUtil::strprintf(text, "quara_file Dir Fail :%s", dir.c_str()));
  }
  return Result();
}

int sv_store::Quarantiner::CopyLogLine(CopyKind kind) {
  return kind == CopyKind::kOwn ? kLineQuaraCopyFailed : kLineHexCopyFailed;
}

const char* sv_store::Quarantiner::CopyLogText(CopyKind kind) {
  return kind == CopyKind::kOwn ? "quara_file FileEnDecodeToFile error:%s" : "quara_hex FileEnDecodeToFile error:%s";
}

sv_store::Result sv_store::Quarantiner::WriteCopy(sv_store::QuaraPlan& plan, const oru::CFsHandle& storeDir) {
  oru::CLogMessage* log = oru::CLogMessage::GetInstance();
  oru::IFileSystem& fs = oru::FileSystem();
  const CopyKind kind = plan.kind;
  const std::string& dir = kind == CopyKind::kOwn ? m_store.quaraDir : m_store.quaraHexDir;
  oru::CFsHandle& copy = plan.copy;
  std::string& storedName = plan.storedName;
  if (kind == CopyKind::kOwn) {
    // A name drawn as taken is drawn again; the exclusive creation decides.
    for (int i = 0; i < kNameAttempts && !copy.valid(); ++i) {
      storedName = sv_files::RandomStoredName(storeDir, plan.computed);
      if (!storedName.empty() && fs.CreateFileAt(storeDir, storedName, copy) != 0) storedName.clear();
    }
    // The drawn names repeat within a second for one checksum: the same
    // shell at many paths must not be refused for want of a name, so the
    // system's random source goes on where they run out.
    for (int i = 0; i < kNameAttempts && !copy.valid(); ++i) {
      storedName = sv_files::UnguessableName(kStoredNameLength);
      if (!storedName.empty() && fs.CreateFileAt(storeDir, storedName, copy) != 0) storedName.clear();
    }
    if (!copy.valid()) {
      const char kNoName[] = "alloc quarafile name == null";
      log->log(oru::OruLogInfo, kLogSource, kLineNoFreeStoredName, "%s", kNoName);
      return Result::Failed(emRetFailed, kNoName);
    }
  } else {
    storedName = plan.checksum;
    plan.storedPath = oru::CDirCom(dir).absoluteFilePath(storedName);
    // The copy another record made serves this one too, when it is whole:
    // one left half written by a crash, or damaged since, is made again.
    if (StoredCopyDecodesTo(storeDir, storedName, plan.computed)) return Result();
    // Written under a name of its own and renamed into place once flushed,
    // so that the checksum's name only ever holds a whole copy.
    for (int i = 0; i < kNameAttempts && !copy.valid(); ++i) {
      plan.tempName = sv_files::UnguessableName(kStoredNameLength);
      if (plan.tempName.empty() || fs.CreateFileAt(storeDir, plan.tempName, copy) != 0) plan.tempName.clear();
    }
    if (!copy.valid()) {
      const char kNoName[] = "alloc quarafile name == null";
      log->log(oru::OruLogInfo, kLogSource, CopyLogLine(kind), CopyLogText(kind), kNoName);
      return Result::Failed(emRetFailed, kNoName);
    }
  }
  plan.storedPath = oru::CDirCom(dir).absoluteFilePath(storedName);
  plan.wroteCopy = true;

  // What is copied must be what was hashed: the content's own checksum,
  // and the file neither grown nor written to since it was opened.
  oru::detail::Md5 copied;
  const Result coded =
      StoreFiles::Coded(sv_files::TransferCoded(plan.source.file, plan.source.seen.size, copy, true, &copied));
  if (!coded.ok()) return DropCopy(plan, storeDir, coded.Text());
  oru::FsInfo now;
  const std::string copiedMd5 = oru::CAlgorithmUtil::toHex(copied.Final());
  if (copiedMd5 != plan.computed || fs.InfoOf(plan.source.file, now) != 0 || !now.UnchangedFrom(plan.source.seen)) {
    return DropCopy(plan, storeDir, "file changed during quarantine");
  }
  return Result();
}

sv_store::Result sv_store::Quarantiner::SecureCopy(sv_store::QuaraPlan& plan, const oru::CFsHandle& storeDir,
                                                   bool flushed) {
  if (!plan.wroteCopy) return Result();
  oru::IFileSystem& fs = oru::FileSystem();
  // Quarantine deletes the source as soon as the copy is made: it must
  // survive a power cut from that moment on.
  if (const int syncError = flushed ? 0 : fs.Sync(plan.copy)) {
    return DropCopy(plan, storeDir, "dest file write err:" + StoreFiles::GetErrorStr(syncError));
  }
  if (!plan.tempName.empty()) {
    if (const int renameError = fs.RenameAt(storeDir, plan.tempName, storeDir, plan.storedName)) {
      return DropCopy(plan, storeDir, "dest file write err:" + StoreFiles::GetErrorStr(renameError));
    }
    plan.tempName.clear();
  }
  return Result();
}

void sv_store::Quarantiner::DiscardCopy(sv_store::QuaraPlan& plan, const oru::CFsHandle& storeDir) {
  plan.copy.reset();
  // A copy under the checksum's name that other records use stays: the
  // rollback decides about it.
  if (plan.wroteCopy && (plan.kind == CopyKind::kOwn || !plan.tempName.empty())) {
    oru::FileSystem().RemoveAt(storeDir, plan.tempName.empty() ? plan.storedName : plan.tempName);
  }
}

sv_store::Result sv_store::Quarantiner::DropCopy(sv_store::QuaraPlan& plan, const oru::CFsHandle& storeDir,
                                                 const std::string& err) {
  DiscardCopy(plan, storeDir);
  oru::CLogMessage::GetInstance()->log(oru::OruLogInfo, kLogSource, CopyLogLine(plan.kind), CopyLogText(plan.kind),
                                       err.c_str());
  return Result::Failed(emRetFailed, err);
}

bool sv_store::Quarantiner::StoredCopyDecodesTo(const oru::CFsHandle& storeDir, const std::string& name,
                                                const std::string& checksum) {
  oru::IFileSystem& fs = oru::FileSystem();
  oru::CFsHandle copy;
  oru::FsInfo info;
  if (fs.OpenFileAt(storeDir, name, oru::IFileSystem::Access::Read, copy) != 0 || fs.InfoOf(copy, info) != 0) {
    return false;
  }
  oru::detail::Md5 plain;
  if (!StoreFiles::Coded(sv_files::TransferCoded(copy, info.size, oru::CFsHandle(), false, &plain)).ok()) return false;
  return oru::CAlgorithmUtil::toHex(plain.Final()) == checksum;
}

bool sv_store::Quarantiner::PutBackChanged(sv_files::OpenedFile& source, const std::string& descp) {
  oru::CLogMessage* log = oru::CLogMessage::GetInstance();
  oru::IFileSystem& fs = oru::FileSystem();
  // Its name is gone and only the open handle still holds the content: a
  // new file made from it takes the name again, or a free one beside it.
  std::string name = source.at.name;
  oru::CFsHandle made;
  for (int i = 0; i < kNameAttempts && fs.CreateFileAt(source.at.dir, name, made) != 0; ++i) {
    name = sv_files::SpareNameFor(source.at.name);
    if (name.empty()) break;
  }
  oru::FsInfo now;
  bool ok = made.valid() && fs.InfoOf(source.file, now) == 0;
  std::vector<char> buffer(64 * 1024);
  for (std::uint64_t offset = 0; ok && offset < static_cast<std::uint64_t>(now.size);) {
    std::uint32_t got = 0;
    ok = fs.ReadAt(source.file, offset, buffer.data(), static_cast<std::uint32_t>(buffer.size()), got) == 0 &&
         got > 0 && fs.Write(made, buffer.data(), got) == 0;
    offset += got;
  }
  ok = ok && CFilePermission().RecoverFilePermission(made, descp) && fs.Sync(made) == 0 && fs.Sync(source.at.dir) == 0;
  if (!ok && made.valid()) {
    // A part of the file is no file to leave at its name; only the one
    // made here goes, while the name still names it.
    oru::FsInfo mine, named;
    if (fs.InfoOf(made, mine) == 0 && fs.InfoAt(source.at.dir, name, named) == 0 && named.SameFileAs(mine)) {
      fs.RemoveAt(source.at.dir, name);
    }
  }
  log->log(ok ? oru::OruLogInfo : oru::OruLogError, kLogSource, sv_store::kLineQuaraPutBack,
           "quara file :%s/%s was written to while it was taken, put back as %s%s", source.at.dir.path().c_str(),
           source.at.name.c_str(), name.c_str(), ok ? "" : " failed");
  return ok;
}

sv_store::Result sv_store::Quarantiner::MakeSureDirPath(const std::string& dir) {
  if (oru::CDirUtil::IsDir(dir)) return Result();
  // Made as at start-up: private to the agent, and in its parent's entries
  // for certain before a copy goes into it. The store's root is never made.
  oru::IFileSystem& fs = oru::FileSystem();
  int made = fs.MakeDirectory(dir, true);
  // Another process of the agent may have made it meanwhile; its entry is
  // flushed all the same.
  if (made != 0 && oru::CDirUtil::IsDir(dir)) made = 0;
  if (made == 0) made = fs.SyncParentOf(dir);
  if (made == 0) return Result();
  std::string what;
  oru::CStringUtil::strprintf(what, "quara_file Dir Fail :%s", dir.c_str());
  if (oru::CFileInfo::exists(dir) && !oru::CDirUtil::IsDir(dir))
    return Result::Failed(emRetFailed, what + " is not a folder");
  return Result::Failed(emRetFailed, what + " ", made);
}

sv_store::Result sv_store::Quarantiner::WebShellToDb(const std::string& srcpath, const std::string& checksum,
                                                     const std::string& quarFile, const std::string& permission,
                                                     int kind) {
  return WebShellToDb_pri(srcpath, checksum, quarFile, permission, kind);
}

sv_store::Result sv_store::Quarantiner::WebShellToDb_pri(const std::string& srcpath, const std::string& checksum,
                                                         const std::string& quarFile, const std::string& permission,
                                                         int kind) {
  const std::string time = oru::CTimeUtil::GetCurrentDataTime().ToString(kTimeFormat);
  const std::string name = oru::CFileInfo(quarFile).fileName();
  if (m_store.EnsureDbOpen() && m_store.db.InsertQuaraRecord(srcpath, checksum, time, name, permission, kind))
    return Result();
  return Result::Failed(emRetFailed, "SQLite Error:" + CSqliteDb::CodeAndWords(m_store.db.GetError()));
}
