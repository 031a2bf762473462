#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "files/error_text.h"
#include "files/file_removal.h"
#include "files/opened_path.h"
#include "files/stored_format.h"
#include "platform/common/file_permission.h"
#include "platform/common/white_list.h"
#include "platform/oru/algorithm_util.h"
#include "platform/oru/dir_com.h"
#include "platform/oru/file_com.h"
#include "platform/oru/file_info.h"
#include "platform/oru/file_system.h"
#include "platform/oru/file_util.h"
#include "platform/oru/log_message.h"
#include "platform/oru/md5.h"
#include "platform/oru/string_util.h"
#include "platform/oru/tool_util.h"
#include "store/fleet_ledger.h"
#include "store/log_lines.h"
#include "store/restore_folders.h"
#include "store/restore_job.h"
#include "store/restore_listing.h"
#include "store/restore_plan.h"
#include "store/restore_walks.h"
#include "store/restorer.h"
#include "store/staging_file.h"
#include "store/store_files.h"

namespace {

const char kLogSource[] = "SorvanePrivate";

}  // namespace

namespace {

// No database to look in: the restore cannot tell whether there is a record.
sv_store::Result DatabaseUnavailable(int code) {
  return sv_store::Result::Failed(emRetFailed, "restore_file get db Error:" + CSqliteDb::CodeAndWords(code));
}

}  // namespace

sv_store::Result sv_store::Restorer::DoRestoreFile(const std::string& cmdIdx, const std::string& path,
                                                   const std::string& checksum) {
  std::int64_t rowid = 0;
  CopyKind kind = CopyKind::kOwn;
  Result answer;
  if (!FindRestoreRecord(path, checksum, kind, rowid, answer)) return answer;
  return RestoreFile(RecordedKind(kind), path, checksum, cmdIdx, rowid);
}

bool sv_store::Restorer::FindRestoreRecord(const std::string& path, const std::string& checksum, CopyKind& kind,
                                           std::int64_t& rowid, Result& answer) {
  rowid = 0;
  if (!m_store.EnsureDbOpen()) {
    answer = DatabaseUnavailable(m_store.db.GetError());
    return false;
  }
  int recorded = RecordedKind(kind);
  const CSorvaneDatabase::Answer found = m_store.db.FindRowidAndTypeByPathMd5(path, checksum, rowid, recorded);
  kind = KindOfRecord(recorded);
  // A look-up that could not be read is no proof that there is no record.
  if (found == CSorvaneDatabase::Answer::kUnknown) {
    answer = RestoreMissingRecord(path, checksum, found);
    return false;
  }
  if (found == CSorvaneDatabase::Answer::kNo || rowid == 0) {
    answer = Result::Untold(emRetRecordNotFound);
    return false;
  }
  return true;
}

// The record's own kind decides where its copy is, whatever is asked.
sv_store::Result sv_store::Restorer::DoRestoreHex(const std::string& path, const std::string& checksum) {
  return DoRestoreFile("", path, checksum);
}

sv_store::Result sv_store::Restorer::RestoreFile(int kind, const std::string& path, const std::string& checksum,
                                                 const std::string& /*cmdIdx*/, std::int64_t rowid) {
  return RestoreFileToPath(kind, path, checksum, rowid);
}

// No readable record: the file may already be back.
sv_store::Result sv_store::Restorer::RestoreMissingRecord(const std::string& path, const std::string& checksum,
                                                          CSorvaneDatabase::Answer lookup) {
  oru::CLogMessage* log = oru::CLogMessage::GetInstance();
  // A record that could not be read is no proof that there is none; an
  // error left by an earlier statement is no proof either way.
  const bool unreadable = lookup == CSorvaneDatabase::Answer::kUnknown;
  const std::string dbError = CSqliteDb::CodeAndWords(m_store.db.GetError());
  if (unreadable) {
    log->log(oru::OruLogError, kLogSource, sv_store::kLineRestoreRecordUnreadable,
             "restore:%s target record cannot be read, err:%s", path.c_str(), dbError.c_str());
  } else {
    log->log(oru::OruLogInfo, kLogSource, kLineRecordNotFound, "target record not found...");
  }
  sv_files::OpenedFile present;
  if (sv_files::OpenFileOf(path, oru::FsLinks::Follow, oru::IFileSystem::Access::Read, present) == 0) {
    std::string digest;
    const std::string actual =
        sv_files::HashOpened(present.file, digest) == 0 ? oru::CAlgorithmUtil::toHex(digest) : std::string();
    if (oru::CStringUtil::stringEqual(actual, checksum, false)) {
      return Result::Done("rollback ok");
    }
    log->log(oru::OruLogInfo, kLogSource, kLineTargetMd5Differs, "path:%s exist but md5 not equ : %s", path.c_str(),
             actual.c_str());
    return Result::Failed(emRetTargetMd5NotMatch, "target file exist,md5 not match");
  }
  if (unreadable) {
    return Result::Failed(emRetFailed, "restore_file find target file Error:" + dbError);
  }
  return Result::Failed(emRetRecordNotFound, "");
}

sv_store::Result sv_store::Restorer::RestoreFileToPath(int kind, const std::string& path, const std::string& checksum,
                                                       std::int64_t rowid) {
  return RestoreOne(KindOfRecord(kind), path, checksum, rowid, m_store.fleetTag);
}

sv_store::Result sv_store::Restorer::RestoreOne(CopyKind kind, const std::string& path, const std::string& checksum,
                                                std::int64_t rowid, const FleetTag& fleet) {
  sv_store::RestoreJob job(kind, path, checksum, rowid);
  job.plan.fleet = fleet;
  Result answer;
  if (!ReadRestoreRecord(job, answer) || !OpenRestore(job, answer)) return answer;

  sv_store::RestoreListing whiteList({{path, checksum}});
  Result done = StageRestore(job);
  if (done.ok()) done = SyncRestored(job.staging->File());
  if (done.ok()) done = PlaceStaging(job);
  if (done.ok()) done = SyncRestored(job.plan.dir);
  if (done.ok() && job.madeFolders) done = PlaceNewFolders(job.plan, *job.folders);
  if (!done.ok()) UndoUnplaced(job);
  // A record that stays keeps its copy, and the restore is not done: it
  // can be asked for again.
  if (done.ok()) done = DropRestoredRecord(job.plan);
  if (!done.ok()) return done;
  whiteList.Keep(0);
  return Result::Done("rollback ok");
}

bool sv_store::Restorer::ReadRestoreRecord(sv_store::RestoreJob& job, Result& answer) {
  sv_store::RestorePlan& plan = job.plan;
  if (m_store.IsInsideStore(plan.path)) {
    oru::CLogMessage::GetInstance()->log(oru::OruLogWarning, kLogSource, sv_store::kLineRestoreInsideStore,
                                         "restore:%s refused, it is in the store", plan.path.c_str());
    answer = Result::Failed(emRetFailed, "restore path is in the quarantine store");
    return false;
  }
  if (!m_store.EnsureDbOpen()) {
    std::string text;
    answer = Result::Failed(emRetFailed,
                            oru::CStringUtil::strprintf(text, "restore_file get db Error:%d", m_store.db.GetError()));
    return false;
  }
  const CSorvaneDatabase::Answer record = m_store.db.FindQuaraFileByRowid(plan.rowid, plan.quarFile, plan.descp);
  if (record != CSorvaneDatabase::Answer::kYes) {
    answer = RestoreMissingRecord(plan.path, plan.checksum, record);
    return false;
  }
  if (!plan.quarFile.empty() && !StoreContext::IsPlainStoredName(plan.quarFile)) {
    oru::CLogMessage::GetInstance()->log(oru::OruLogWarning, kLogSource, sv_store::kLineStoredNameRefused,
                                         "quara file name refused: %s", plan.quarFile.c_str());
    answer = Result::Failed(emRetFailed, "quara file name is invalid");
    return false;
  }
  return true;
}

bool sv_store::Restorer::OpenRestore(sv_store::RestoreJob& job, Result& answer, const std::function<void()>& beforeWait,
                                     RestoreWalks* walks) {
  sv_store::RestorePlan& plan = job.plan;
  if (!plan.quarFile.empty()) {
    Result opened = OpenStoredCopy(plan);
    // Another restore of the same record (another host process on this
    // store) goes first; when it has put the file back, the record is gone
    // and this one answers what is true now.
    if (opened.ok()) opened = WaitForOtherRestores(plan, beforeWait);
    // It may even have finished, copy and all, between this one's reading
    // of the record and the copy's open: a copy missing with its record
    // gone is that restore's, not a loss.
    if (!opened.ok() && opened.code() == emRetQuaraedFileMissing) {
      const CSorvaneDatabase::Answer still = m_store.db.FindQuaraFileByRowid(plan.rowid, plan.quarFile, plan.descp);
      if (still == CSorvaneDatabase::Answer::kNo) {
        answer = RestoreMissingRecord(plan.path, plan.checksum, still);
        return false;
      }
    }
    if (!opened.ok()) {
      answer = opened;
      return false;
    }
    const CSorvaneDatabase::Answer still = m_store.db.FindQuaraFileByRowid(plan.rowid, plan.quarFile, plan.descp);
    if (still != CSorvaneDatabase::Answer::kYes) {
      answer = RestoreMissingRecord(plan.path, plan.checksum, still);
      return false;
    }
  }

  job.actor = std::make_unique<sv_store::RestoreActor>(plan.descp);
  job.recorder = std::make_unique<sv_store::HoldingRecorder>(m_store.db, plan.path);
  job.folders = std::make_unique<sv_store::NewFolders>(*job.actor, plan.descp, job.recorder.get());
  Result done;
  if (walks == nullptr || !walks->Reuse(job)) {
    done = OpenRestoreTarget(plan, *job.actor, *job.folders, job.madeFolders);
    // Folders made for it are its own until they take their place.
    if (done.ok() && walks != nullptr && !job.madeFolders) walks->Keep(job);
  }
  // A record without a copy keeps only a description for the file there.
  if (done.ok() && plan.quarFile.empty()) done = RestorePermissionOnly(plan, *job.actor);
  if (!done.ok() || plan.quarFile.empty()) {
    answer = done;
    return false;
  }
  return true;
}

sv_store::Result sv_store::Restorer::StageRestore(sv_store::RestoreJob& job) {
  LookAtTarget(job.plan, *job.actor);
  job.staging = std::make_unique<sv_store::StagingFile>(job.plan.dir, job.actor.get());
  Result done = DecodeIntoStaging(job, *job.staging);
  if (done.ok()) done = DescribeStaging(job.plan, *job.staging);
  return done;
}

sv_store::Result sv_store::Restorer::SyncRestored(const oru::CFsHandle& handle) {
  // A file not yet for certain in place after a power cut keeps its record
  // and copy, and the restore can be made again.
  if (const int syncError = oru::FileSystem().Sync(handle)) {
    return Result::Failed(emRetFailed, "dest file write err:", syncError);
  }
  return Result();
}

void sv_store::Restorer::UndoUnplaced(sv_store::RestoreJob& job) {
  // Folders that never took their place go again, with the file in them.
  if (job.madeFolders && !job.folders->Placed()) RemoveFromNewFolder(job.plan);
}

sv_store::Result sv_store::Restorer::WaitForOtherRestores(sv_store::RestorePlan& plan,
                                                          const std::function<void()>& beforeWait) {
  // The copy is the store's own: only the agent's processes lock it, each
  // for one restore (or one group). A group lets its copies go before it
  // waits, so that two processes never wait for each other's.
  oru::IFileSystem& fs = oru::FileSystem();
  if (beforeWait && fs.LockExclusive(plan.stored, false) == 0) return Result();
  if (beforeWait) beforeWait();
  if (const int lockError = fs.LockExclusive(plan.stored, true)) {
    return Result::Failed(emRetFailed, "src file lock err:", lockError);
  }
  return Result();
}

sv_store::Result sv_store::Restorer::OpenRestoreTarget(sv_store::RestorePlan& plan, sv_store::RestoreActor& actor,
                                                       sv_store::NewFolders& folders, bool& madeFolders) {
  oru::CLogMessage* log = oru::CLogMessage::GetInstance();
  oru::IFileSystem& fs = oru::FileSystem();
  madeFolders = false;
  // The path's folder, reached from the root through no link that the web
  // server's user could have made, and from the first folder that another
  // user can change on with that user's rights.
  std::string dirText, where;
  if (!oru::SplitParent(plan.path, dirText, plan.name)) return Result::Failed(emRetFailed, "restore path is invalid");
  std::vector<std::string> missing;
  oru::CFsHandle deepest;
  int dirError = fs.OpenExistingDirectory(dirText, oru::FsLinks::FollowTrusted, &actor, deepest, missing, &where);
  actor.EndWalk();
  if (dirError == fs.UntrustedLinkCode() && actor.Refusal().empty()) {
    log->log(oru::OruLogWarning, kLogSource, sv_store::kLineRestoreForeignLink,
             "restore:%s refused, %s is a link of another user", plan.path.c_str(), where.c_str());
    return Result::Failed(emRetFailed, "restore path goes through an untrusted link: " + where);
  }
  if (dirError != 0 && !actor.Refusal().empty()) return Refused(plan, actor, actor.Refusal());
  if (dirError != 0) {
    return FolderFailed(plan, actor, "restore dir open err: ", "reach", where.empty() ? dirText : where, dirError);
  }
  if (missing.empty()) {
    plan.dir = std::move(deepest);
    return Result();
  }
  // The missing folders are made where nobody else can reach them, and
  // take their place with the file in them.
  if (const int makeError = folders.Make(std::move(deepest), missing, plan.dir, where)) {
    log->log(oru::OruLogError, kLogSource, kLineMkdirFailed, "mkdir:%s  err", where.c_str());
    log->log(oru::OruLogInfo, kLogSource, kLineCreateDirFailed, "create restroefiledir fail");
    return FolderFailed(plan, actor, "restore dir create err: ", "make", where, makeError);
  }
  madeFolders = true;
  return Result();
}

sv_store::Result sv_store::Restorer::Refused(const sv_store::RestorePlan& plan, const sv_store::RestoreActor& /*actor*/,
                                             const std::string& why) {
  oru::CLogMessage::GetInstance()->log(oru::OruLogWarning, kLogSource, sv_store::kLineRestoreRefused,
                                       "restore:%s refused, %s", plan.path.c_str(), why.c_str());
  return Result::Failed(emRetFailed, "restore refused: " + why);
}

sv_store::Result sv_store::Restorer::FolderFailed(const sv_store::RestorePlan& plan,
                                                  const sv_store::RestoreActor& actor, const std::string& what,
                                                  const char* deed, const std::string& folder, int code) {
  oru::IFileSystem& fs = oru::FileSystem();
  // Refused by the system to the user whose rights the restore took: that
  // user could not do it either.
  if (actor.Acting() && fs.IsDenied(code)) {
    return Refused(plan, actor,
                   actor.User().Text() + ", who can change " + actor.Since() + ", may not " + deed + " " + folder +
                       ": " + sv_files::ErrorText(code));
  }
  oru::CLogMessage::GetInstance()->log(oru::OruLogInfo, kLogSource, sv_store::kLineRestoreFolderFailed,
                                       "restore:%s %s%s: %s", plan.path.c_str(), what.c_str(), folder.c_str(),
                                       sv_files::ErrorText(code).c_str());
  return Result::Failed(emRetFailed, what + folder + ": ", code);
}

sv_store::Result sv_store::Restorer::RestorePermissionOnly(const sv_store::RestorePlan& plan,
                                                           sv_store::RestoreActor& actor) {
  const char kNoName[] = "quara file name is null";
  if (plan.descp.empty()) {
    oru::CLogMessage::GetInstance()->log(oru::OruLogInfo, kLogSource, kLineNoStoredName, "quara file name == null");
    return Result::Failed(emRetFailed, kNoName);
  }
  // The file at the name is whatever the folder's users put there: only
  // what they could do to it themselves is done.
  oru::CFsHandle present;
  const int applied = actor.AsUser([&] {
    if (const int openError =
            oru::FileSystem().OpenFileAt(plan.dir, plan.name, oru::IFileSystem::Access::Read, present)) {
      return openError;
    }
    CFilePermission permission;
    if (permission.RecoverFilePermission(present, plan.descp)) return 0;
    return permission.GetError() != 0 ? permission.GetError() : oru::FileSystem().NotAFileCode();
  });
  if (applied == 0) return Result();
  return Result::Failed(emRetFailed, kNoName);
}

sv_store::Result sv_store::Restorer::OpenStoredCopy(sv_store::RestorePlan& plan) {
  oru::CLogMessage* log = oru::CLogMessage::GetInstance();
  oru::IFileSystem& fs = oru::FileSystem();
  // The stored copy, taken only as the regular file the store made.
  const std::string storeDirText = m_store.StoreDirOf(plan.kind);
  plan.storedPath = oru::CDirCom(storeDirText).absoluteFilePath(plan.quarFile);
  // A group lends its members the store folder it opened once.
  int storedError = storeDirText.empty() ? fs.NotAFileCode()
                    : plan.storeDir.valid()
                        ? 0
                        : fs.OpenDirectory(storeDirText, oru::FsLinks::FollowTrusted, nullptr, plan.storeDir);
  if (storedError == 0) {
    storedError = fs.OpenFileAt(plan.storeDir, plan.quarFile, oru::IFileSystem::Access::Read, plan.stored);
  }
  if (storedError == 0) storedError = fs.InfoOf(plan.stored, plan.storedInfo);
  if (fs.IsMissing(storedError)) {
    log->WriteLogMessage("quaraedfile not exist", oru::OruLogInfo);
    return Result::Failed(emRetQuaraedFileMissing, "");
  }
  if (storedError == fs.NotAFileCode()) {
    log->log(oru::OruLogWarning, kLogSource, sv_store::kLineStoredCopyNotFile, "quara file %s is not a regular file",
             plan.storedPath.c_str());
    return Result::Failed(emRetFailed, "quara file is not a regular file");
  }
  if (storedError != 0) return Result::Failed(emRetFailed, "src file open err:", storedError);
  return Result();
}

void sv_store::Restorer::LookAtTarget(sv_store::RestorePlan& plan, sv_store::RestoreActor& actor) {
  // What is at the path is only looked at, never changed: the new file
  // takes its place in one rename, which replaces the entry itself (a link
  // included), so nothing a link points to is touched.
  oru::IFileSystem& fs = oru::FileSystem();
  fs.InfoAt(plan.dir, plan.name, plan.target);
  if (plan.target.kind != oru::FsInfo::File || !plan.descp.empty()) return;
  oru::CFsHandle present;
  if (actor.AsUser([&] { return fs.OpenFileAt(plan.dir, plan.name, oru::IFileSystem::Access::Read, present); }) == 0) {
    plan.targetDescp = CFilePermission().GetFilePermissionDescp(present);
  }
}

sv_store::Result sv_store::Restorer::DecodeIntoStaging(sv_store::RestoreJob& job, sv_store::StagingFile& staging) {
  const sv_store::RestorePlan& plan = job.plan;
  sv_store::RestoreActor& actor = *job.actor;
  // The copy is decoded beside the path and then put in its place in one
  // step: a decoding that fails half way leaves whatever was at the path
  // as it was, never a part of the file.
  const std::vector<std::string>* listed = job.listing != nullptr ? job.listing->Names(plan.dir) : nullptr;
  for (const std::string& left : sv_store::StagingFile::RemoveLeftovers(plan.dir, plan.name, &actor, listed)) {
    oru::CLogMessage::GetInstance()->log(oru::OruLogInfo, kLogSource, sv_store::kLineStagingLeftoverRemoved,
                                         "restore: removed %s, left by an earlier restore of %s", left.c_str(),
                                         plan.name.c_str());
  }
  oru::IFileSystem& fs = oru::FileSystem();
  if (const int createError = staging.Create(plan.name)) {
    job.wantedSpace = fs.IsNoSpace(createError);
    if (actor.Acting() && oru::FileSystem().IsDenied(createError)) {
      return Refused(plan, actor,
                     actor.User().Text() + ", who can change " + actor.Since() + ", may not create a file in " +
                         plan.dir.path() + ": " + sv_files::ErrorText(createError));
    }
    return Result::Failed(emRetFailed, "dest file open err:", createError);
  }
  // Only the file that was quarantined goes back: a stored copy that was
  // damaged, cut short or swapped decodes to other bytes.
  oru::detail::Md5 plain;
  const oru::Status moved = sv_files::TransferCoded(plan.stored, plan.storedInfo.size, staging.File(), false, &plain);
  job.wantedSpace = !moved.ok() && moved.hasSysError() && fs.IsNoSpace(moved.sysError());
  if (!moved.ok()) return StoreFiles::Coded(moved);
  const std::string decodedMd5 = oru::CAlgorithmUtil::toHex(plain.Final());
  if (!oru::CStringUtil::stringEqual(decodedMd5, plan.checksum, false)) {
    oru::CLogMessage::GetInstance()->log(oru::OruLogWarning, kLogSource, sv_store::kLineStoredCopyDamaged,
                                         "restore:%s stored copy %s damaged, decodes to %s", plan.path.c_str(),
                                         plan.storedPath.c_str(), decodedMd5.c_str());
    return Result::Failed(emRetFailed, "stored copy damaged");
  }
  return Result();
}

sv_store::Result sv_store::Restorer::DescribeStaging(const sv_store::RestorePlan& plan,
                                                     const sv_store::StagingFile& staging) {
  // The permissions go onto the new file before it takes the path, through
  // its own handle.
  CFilePermission permission;
  if (!plan.descp.empty()) {
    if (permission.RecoverFilePermission(staging.File(), plan.descp)) return Result();
    const char kFailed[] = "recover permission err";
    oru::CLogMessage::GetInstance()->log(oru::OruLogInfo, kLogSource, kLinePermissionFailed, "%s", kFailed);
    return Result::Failed(emRetFailed, kFailed);
  }
  oru::CLogMessage::GetInstance()->log(oru::OruLogInfo, kLogSource, kLineParentPermission,
                                       "target permission not found,use parent permission");
  if (plan.target.kind == oru::FsInfo::File) {
    // The new file takes the place of the old one with its owner and
    // access list as well as its permission word.
    permission.RecoverFilePermission(staging.File(), plan.targetDescp);
    oru::FileSystem().SetPermissionWord(staging.File(), oru::PermissionWordOf(plan.target));
  } else {
    permission.RecoverFilePermission(staging.File(), permission.GetFilePermissionDescp(plan.dir));
  }
  return Result();
}

sv_store::Result sv_store::Restorer::PlaceStaging(sv_store::RestoreJob& job) {
  oru::IFileSystem& fs = oru::FileSystem();
  sv_store::RestorePlan& plan = job.plan;
  sv_store::StagingFile& staging = *job.staging;
  oru::FsInfo& decoded = plan.restored;
  int placeError = fs.InfoOf(staging.File(), decoded);
  if (placeError == 0) {
    placeError = job.actor->AsUser(
        [&] { return fs.RenameOpenedAt(staging.File(), plan.dir, staging.Name(), plan.dir, plan.name); });
  }
  if (placeError != 0) return Result::Failed(emRetFailed, "dest file write err:", placeError);
  staging.Placed();
  // The rename goes by name, and the folder is others' to change: only the
  // file decoded here counts as restored.
  oru::FsInfo placed;
  if (fs.InfoAt(plan.dir, plan.name, placed) != 0 || !placed.SameFileAs(decoded)) {
    oru::CLogMessage::GetInstance()->log(oru::OruLogWarning, kLogSource, sv_store::kLineRestoreTargetReplaced,
                                         "restore:%s, the file was replaced during the restore", plan.path.c_str());
    return Result::Failed(emRetFailed, "restore path changed during restore");
  }
  return Result();
}

sv_store::Result sv_store::Restorer::PlaceNewFolders(const sv_store::RestorePlan& plan, sv_store::NewFolders& folders) {
  std::string where;
  bool describeFailed = false;
  const int placeError = folders.Place(plan.dir, where, describeFailed);
  if (placeError == 0) return Result();
  oru::CLogMessage::GetInstance()->log(oru::OruLogInfo, kLogSource, kLineCreateDirFailed, "create restroefiledir fail");
  if (describeFailed) return Result::Failed(emRetFailed, "recover dir permission err: " + where + ": ", placeError);
  return Result::Failed(emRetFailed, "restore dir create err: " + where + ": ", placeError);
}

void sv_store::Restorer::RemoveFromNewFolder(const sv_store::RestorePlan& plan) {
  // Inside the holding folder: the file decoded here, and nothing else.
  oru::IFileSystem& fs = oru::FileSystem();
  oru::FsInfo there;
  if (plan.restored.kind == oru::FsInfo::File && fs.InfoAt(plan.dir, plan.name, there) == 0 &&
      there.SameFileAs(plan.restored)) {
    fs.RemoveAt(plan.dir, plan.name);
  }
}

sv_store::Result sv_store::Restorer::DropRestoredRecord(const sv_store::RestorePlan& plan) {
  oru::CLogMessage* log = oru::CLogMessage::GetInstance();
  // The copy goes only with its record: a record left behind must still
  // have its copy, for the file can be asked back again. A fleet
  // command's entry goes in with the deletion.
  const bool together = plan.fleet.Tagged() && m_store.db.Begin();
  bool dropped = (together || !plan.fleet.Tagged()) && DeleteRecord(plan);
  if (together) {
    dropped = dropped && m_store.db.Commit();
    if (!dropped && !m_store.db.RollBack()) m_store.db.Close();
  }
  if (!dropped) {
    const int dbError = m_store.db.GetError();
    log->log(oru::OruLogWarning, kLogSource, sv_store::kLineRestoredRecordKept,
             "restore:%s back, but its record %lld could not be deleted: %d", plan.path.c_str(),
             static_cast<long long>(plan.rowid), dbError);
    std::string text;
    oru::CStringUtil::strprintf(text, "restore_file delete record Error:%d", dbError);
    return Result::Failed(emRetFailed, text);
  }
  RemoveRestoredCopy(plan);
  return Result();
}

bool sv_store::Restorer::DeleteRecord(const sv_store::RestorePlan& plan) {
  return m_store.db.DeleteRecordByRowid(plan.rowid) && m_fleet.AddFleetEntry(plan.fleet);
}

void sv_store::Restorer::RemoveRestoredCopy(const sv_store::RestorePlan& plan) {
  oru::CLogMessage* log = oru::CLogMessage::GetInstance();
  std::string removeErr;
  if (plan.kind == CopyKind::kOwn && !ReplyOk(StoreFiles::RemoveStoredCopy(plan.storeDir, plan.quarFile), removeErr)) {
    log->log(oru::OruLogInfo, kLogSource, kLineRemoveOldFailed,
             "restore_file remove old : %s RemoveFile Fail error : %s", plan.storedPath.c_str(), removeErr.c_str());
  }
  // A kind 1 copy that another record uses, or may use as far as the
  // database can tell, stays.
  if (plan.kind == CopyKind::kShared &&
      m_store.db.QuaraFileInUse(plan.quarFile, RecordedKind(CopyKind::kShared)) == CSorvaneDatabase::Answer::kNo &&
      !ReplyOk(StoreFiles::RemoveStoredCopy(plan.storeDir, plan.quarFile), removeErr)) {
    log->log(oru::OruLogInfo, kLogSource, kLineRemoveHexFailed,
             "restore_file remove old : %s RemoveHex Fail error : %s", plan.storedPath.c_str(), removeErr.c_str());
  }
}

sv_store::Result sv_store::Restorer::CreateRestoreFileDir(const std::string& dir, const std::string& descp) {
  oru::IFileSystem& fs = oru::FileSystem();
  sv_store::RestoreActor actor(descp);
  sv_store::HoldingRecorder recorder(m_store.db, dir);
  sv_store::NewFolders folders(actor, descp, &recorder);
  std::vector<std::string> missing;
  oru::CFsHandle deepest, made;
  std::string where;
  const int walkError = fs.OpenExistingDirectory(dir, oru::FsLinks::FollowTrusted, &actor, deepest, missing, &where);
  actor.EndWalk();
  if (walkError != 0) return Result::Untold(emRetFailed);
  if (missing.empty()) return Result();
  bool describeFailed = false;
  if (folders.Make(std::move(deepest), missing, made, where) != 0 || folders.Place(made, where, describeFailed) != 0) {
    oru::CLogMessage::GetInstance()->log(oru::OruLogError, kLogSource, kLineMkdirFailed, "mkdir:%s  err",
                                         where.c_str());
    return Result::Untold(emRetFailed);
  }
  return Result();
}
