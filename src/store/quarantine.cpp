#include "platform/common/file_permission.h"
#include "platform/oru/algorithm_util.h"
#include "platform/oru/dir_com.h"
#include "platform/oru/file_info.h"
#include "platform/oru/file_util.h"
#include "platform/oru/log_message.h"
#include "platform/oru/string_util.h"
#include "platform/oru/time_util.h"
#include "files/file_handle_closer.h"
#include "platform/oru/md5.h"
#include "platform/oru/tool_util.h"
#include "platform/winops/win_ops.h"
#include "files/error_text.h"
#include "files/file_removal.h"
#include "files/opened_path.h"
#include "files/stored_format.h"
#include "store/quara_plan.h"
#include "store/sorvane_private.h"

namespace {
const char kLogSource[] = "SorvanePrivate";
const char kTimeFormat[] = "%Y-%m-%d %H:%M:%S";
const int kNameAttempts = 5;
const std::size_t kStoredNameLength = 32;

// The line numbers the agent's log readers know these lines by; lines that
// are new carry their source line.
enum LogLine : int {
  kLineOpenFailed = 809,
  kLineNotFound = 865,
  kLineMd5Differs = 878,
  kLineNoStoredName = 923,
  kLineQuaraCopyFailed = 938,
  kLineHexCopyFailed = 959,
  kLineNoPermission = 979,
  kLineRemoveFailed = 997,
  kLineRecordFailed = 1038,
  kLineRollbackRemoveFailed = 1050,
};
}  // namespace

bool CSorvanePrivate::DoQuaraFile(const std::string& cmdIdx, const std::string& path, const std::string& checksum,
                                  std::string& err) {
  emResotrOptRetCode code = emRetFailed;
  return DoQuaraFilePri(0, cmdIdx, path, checksum, err, code);
}

bool CSorvanePrivate::DoQuaraHex(const std::string& path, const std::string& checksum, std::string& err,
                                 emResotrOptRetCode& code) {
  return DoQuaraFilePri(1, "", path, checksum, err, code);
}

bool CSorvanePrivate::DoQuaraFilePri(int kind, const std::string& /*cmdIdx*/, const std::string& path,
                                     const std::string& checksum, std::string& err, emResotrOptRetCode& code) {
  const std::string absolute = oru::CFileInfo(path).absoluteFilePath();
  std::string computed;
  return QuaraFile(kind, absolute, checksum, err, computed, code);
}

bool CSorvanePrivate::GetQuaraFileMd5(const std::string& path, std::string& checksum) {
  if (path.empty()) return false;
  checksum.clear();
  if (!EnsureDbOpen()) return false;
  return m_quaraDb.GetMd5ByPath(path, checksum);
}

// A missing file counts as quarantined when its newest record and that
// record's stored copy are both there.
bool CSorvanePrivate::IsQuarantinedOnRecord(const std::string& path) {
  std::string recorded;
  if (!GetQuaraFileMd5(path, recorded) || recorded.empty()) return false;
  if (!EnsureDbOpen()) return false;
  std::int64_t rowid = 0;
  int kind = 0;
  if (!GetQuaraRecordRowidAndType(path, recorded, rowid, kind) || rowid == 0) return false;
  std::string quarFile, permission;
  if (!m_quaraDb.GetQuaraFileByRowid(rowid, quarFile, permission) || !IsPlainStoredName(quarFile)) return false;
  const std::string dir = StoreDirOf(kind);
  return !dir.empty() && oru::CFileInfo::exists(oru::CDirCom(dir).absoluteFilePath(quarFile));
}

bool CSorvanePrivate::QuaraFile(int kind, const std::string& path, const std::string& checksum, std::string& err,
                                std::string& computed, emResotrOptRetCode& code) {
  sv_store::QuaraPlan plan(kind, path, checksum);
  plan.err = err;
  QuaraOne(plan);
  err = plan.err;
  code = plan.code;
  if (!plan.computed.empty()) computed = plan.computed;
  return plan.stored;
}

void CSorvanePrivate::QuaraOne(sv_store::QuaraPlan& plan) {
  if (!CheckSource(plan)) return;
  oru::CFsHandle storeDir;
  oru::Status copied = OpenStoreDir(plan.kind, storeDir);
  if (copied.ok()) copied = WriteCopy(plan, storeDir);
  if (copied.ok()) copied = SecureCopy(plan, storeDir);
  if (copied.ok() && plan.wroteCopy) {
    if (const int syncError = oru::FileSystem().Sync(storeDir)) {
      copied = DropCopy(plan, storeDir, "dest file write err:" + GetErrorStr(syncError));
    }
  }
  if (!copied.ok()) {
    DecideFailedCopy(plan, copied);
    return;
  }
  ReadPermission(plan);
  if (RecordQuarantine(plan) && RemoveSource(plan)) return;
  RollBackCopy(plan);
}

bool CSorvanePrivate::CheckSource(sv_store::QuaraPlan& plan) {
  oru::CLogMessage* log = oru::CLogMessage::GetInstance();
  const std::string& path = plan.path;
  if (IsInsideStore(path)) {
    log->log(oru::OruLogWarning, kLogSource, __LINE__, "quara:%s refused, it is in the store", path.c_str());
    plan.Decide(false, emRetFailed, "file is in the quarantine store");
    return false;
  }
  // The file is opened once, and everything after works on that handle: a
  // link, FIFO, folder or device at the path names no file to take, and a
  // name swapped later cannot bring another file in.
  int openError = OpenForQuarantine(path, plan.source);
  if (openError != 0) {
    log->log(oru::OruLogInfo, kLogSource, kLineOpenFailed, "file:%s not found", path.c_str());
    if (IsQuarantinedOnRecord(path)) {
      plan.Decide(true, emRetSuccess, "quara ok");
      return false;
    }
    plan.Decide(false, emRetFileNotFound, "file not found");
    log->log(oru::OruLogInfo, kLogSource, kLineNotFound, "quara:%s not found", path.c_str());
    return false;
  }
  if (plan.source.seen.links > 1) {
    log->log(oru::OruLogInfo, kLogSource, __LINE__, "quara file :%s has %u names, only this one goes",
             path.c_str(), plan.source.seen.links);
  }

  std::string digest;
  const int hashError = sv_files::HashOpened(plan.source.file, digest);
  const std::string actual = hashError == 0 ? oru::CAlgorithmUtil::toHex(digest) : std::string();
  if (!oru::CStringUtil::stringEqual(actual, plan.checksum, false)) {
    log->log(oru::OruLogInfo, kLogSource, kLineMd5Differs,
             "quara file :%s check sum is no equ, cur checksum:%s target checksum:%s", path.c_str(),
             actual.c_str(), plan.checksum.c_str());
    plan.Decide(false, emRetMd5NotMatch, "md5 not match");
    return false;
  }
  plan.computed = actual;
  return true;
}

void CSorvanePrivate::DecideFailedCopy(sv_store::QuaraPlan& plan, const oru::Status& failed) {
  std::string text = plan.err;
  sv_files::Answer(failed, text);
  plan.Decide(false, static_cast<emResotrOptRetCode>(failed.result()), text);
}

void CSorvanePrivate::ReadPermission(sv_store::QuaraPlan& plan) {
  plan.descp = CFilePermission().GetFilePermissionDescp(plan.source.file);
  if (plan.descp.empty()) {
    oru::CLogMessage::GetInstance()->log(oru::OruLogInfo, kLogSource, kLineNoPermission, "permission len==0");
  }
}

bool CSorvanePrivate::RecordQuarantine(sv_store::QuaraPlan& plan) {
  std::string err = plan.err;
  if (WebShellToDb(plan.path, plan.computed, plan.storedName, plan.descp, plan.kind, err)) return true;
  plan.Decide(false, emRetFailed, err);
  oru::CLogMessage::GetInstance()->log(oru::OruLogWarning, kLogSource, kLineRecordFailed,
                                       "write quara record fail:%s", err.c_str());
  return false;
}

bool CSorvanePrivate::RemoveSource(sv_store::QuaraPlan& plan) {
  oru::IFileSystem& fs = oru::FileSystem();
  std::string err = plan.err;
  const oru::Status removed = sv_files::RemoveOpenedWithRetries(plan.source);
  int removeError = removed.sysError();
  if (sv_files::Answer(removed, err)) {
    oru::FsInfo after;
    // The removal itself changes the file's change time, not its content.
    if (fs.InfoOf(plan.source.file, after) == 0 && after.UnwrittenSince(plan.source.seen)) {
      plan.Decide(true, emRetSuccess, "quara ok");
      return true;
    }
    // Written to between the last check and the removal: the copy lacks
    // what came last, so the file goes back whole and nothing is taken.
    PutBackChanged(plan.source, plan.descp);
    removeError = fs.ChangedCode();
  }
  oru::CLogMessage::GetInstance()->log(oru::OruLogInfo, kLogSource, kLineRemoveFailed,
                                       "quara_file RemoveFile Fail : %s error : %s", plan.path.c_str(), err.c_str());
  if (removeError == fs.ChangedCode()) {
    plan.Decide(false, emRetFailed, "file changed during quarantine");
  } else {
    plan.Decide(false, winops::IsAccessDenied(removeError) ? emRetAccessDenied : emRetFailed, err);
  }
  if (EnsureDbOpen()) m_quaraDb.DeleteLastRecordByPathMd5(plan.path, plan.computed);
  return false;
}

void CSorvanePrivate::RollBackCopy(const sv_store::QuaraPlan& plan) {
  // Roll the stored copy back; a kind 1 copy that another record uses, or
  // may use as far as the database can tell, stays.
  const bool shared = plan.kind == 1 && m_quaraDb.QuaraFileInUse(plan.checksum, 1) != CSorvaneDatabase::Answer::kNo;
  if (shared) return;
  std::string scratch;
  if (!RemoveFile(plan.storedPath, scratch, true, false)) {
    oru::CLogMessage::GetInstance()->log(oru::OruLogInfo, kLogSource, kLineRollbackRemoveFailed,
                                         "restore_file remove old : %s RemoveFile Fail error : %s",
                                         plan.storedPath.c_str(), scratch.c_str());
  }
}

int CSorvanePrivate::OpenForQuarantine(const std::string& path, sv_files::OpenedFile& source) {
  // Another process that holds the file without sharing it (Windows) gets
  // the same chances as at the deletion: a pause, then its handles closed.
  // Each attempt is a walk to the file's folder and one look-up of its name
  // there, not through a final link; an attempt that failed opened nothing,
  // so no step rests on what an earlier one found at the name.
  const auto tryOpen = [&] {
    return sv_files::OpenFileOf(path, oru::FsLinks::Follow, oru::IFileSystem::Access::Quarantine, source);
  };
  int err = tryOpen();
  if (!winops::IsSharingViolation(err)) return err;
  oru::CToolUtil::msleep(sv_files::kRetryPauseMs);
  err = tryOpen();
  if (!winops::IsSharingViolation(err)) return err;
  CFileHandleCloser().CloseFileHandles(path);
  return tryOpen();
}

oru::Status CSorvanePrivate::OpenStoreDir(int kind, oru::CFsHandle& storeDir) {
  oru::CLogMessage* log = oru::CLogMessage::GetInstance();
  const std::string& dir = kind == 0 ? m_strQuaraDir : m_strQuaraHexDir;
  std::string err;
  if (kind == 0 && !MakeSureDirPath(m_strQuaraDir, err)) {
    log->WriteLogMessage("quara path not found", oru::OruLogInfo);
    return oru::Status(emRetFailed, err);
  }
  if (const int openError = oru::FileSystem().OpenDirectory(dir, oru::FsLinks::FollowTrusted, nullptr, storeDir)) {
    log->log(oru::OruLogInfo, kLogSource, CopyLogLine(kind), CopyLogText(kind), GetErrorStr(openError).c_str());
    oru::CStringUtil::strprintf(err, "quara_file Dir Fail :%s", dir.c_str());
    return oru::Status(emRetFailed, err);
  }
  return oru::Status();
}

int CSorvanePrivate::CopyLogLine(int kind) { return kind == 0 ? kLineQuaraCopyFailed : kLineHexCopyFailed; }

const char* CSorvanePrivate::CopyLogText(int kind) {
  return kind == 0 ? "quara_file FileEnDecodeToFile error:%s" : "quara_hex FileEnDecodeToFile error:%s";
}

oru::Status CSorvanePrivate::WriteCopy(sv_store::QuaraPlan& plan, const oru::CFsHandle& storeDir) {
  oru::CLogMessage* log = oru::CLogMessage::GetInstance();
  oru::IFileSystem& fs = oru::FileSystem();
  const int kind = plan.kind;
  const std::string& dir = kind == 0 ? m_strQuaraDir : m_strQuaraHexDir;
  oru::CFsHandle& copy = plan.copy;
  std::string& storedName = plan.storedName;
  if (kind == 0) {
    // A name drawn as taken is drawn again; the exclusive creation decides.
    for (int i = 0; i < kNameAttempts && !copy.valid(); ++i) {
      storedName = RandomFileName(m_strQuaraDir, plan.computed);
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
      log->log(oru::OruLogInfo, kLogSource, kLineNoStoredName, "%s", kNoName);
      return oru::Status(emRetFailed, kNoName);
    }
  } else {
    storedName = plan.checksum;
    plan.storedPath = oru::CDirCom(dir).absoluteFilePath(storedName);
    // The copy another record made serves this one too, when it is whole:
    // one left half written by a crash, or damaged since, is made again.
    if (StoredCopyDecodesTo(storeDir, storedName, plan.computed)) return oru::Status();
    // Written under a name of its own and renamed into place once flushed,
    // so that the checksum's name only ever holds a whole copy.
    for (int i = 0; i < kNameAttempts && !copy.valid(); ++i) {
      plan.tempName = sv_files::UnguessableName(kStoredNameLength);
      if (plan.tempName.empty() || fs.CreateFileAt(storeDir, plan.tempName, copy) != 0) plan.tempName.clear();
    }
    if (!copy.valid()) {
      const char kNoName[] = "alloc quarafile name == null";
      log->log(oru::OruLogInfo, kLogSource, CopyLogLine(kind), CopyLogText(kind), kNoName);
      return oru::Status(emRetFailed, kNoName);
    }
  }
  plan.storedPath = oru::CDirCom(dir).absoluteFilePath(storedName);
  plan.wroteCopy = true;

  // What is copied must be what was hashed: the content's own checksum,
  // and the file neither grown nor written to since it was opened.
  std::string err;
  oru::detail::Md5 copied;
  if (!AnswerCoding(sv_files::TransferCoded(plan.source.file, plan.source.seen.size, copy, true, &copied), err)) {
    return DropCopy(plan, storeDir, err);
  }
  oru::FsInfo now;
  const std::string copiedMd5 = oru::CAlgorithmUtil::toHex(copied.Final());
  if (copiedMd5 != plan.computed || fs.InfoOf(plan.source.file, now) != 0 || !now.UnchangedFrom(plan.source.seen)) {
    return DropCopy(plan, storeDir, "file changed during quarantine");
  }
  return oru::Status();
}

oru::Status CSorvanePrivate::SecureCopy(sv_store::QuaraPlan& plan, const oru::CFsHandle& storeDir) {
  if (!plan.wroteCopy) return oru::Status();
  oru::IFileSystem& fs = oru::FileSystem();
  // Quarantine deletes the source as soon as the copy is made: it must
  // survive a power cut from that moment on.
  if (const int syncError = fs.Sync(plan.copy)) {
    return DropCopy(plan, storeDir, "dest file write err:" + GetErrorStr(syncError));
  }
  if (!plan.tempName.empty()) {
    if (const int renameError = fs.RenameAt(storeDir, plan.tempName, storeDir, plan.storedName)) {
      return DropCopy(plan, storeDir, "dest file write err:" + GetErrorStr(renameError));
    }
    plan.tempName.clear();
  }
  return oru::Status();
}

void CSorvanePrivate::DiscardCopy(sv_store::QuaraPlan& plan, const oru::CFsHandle& storeDir) {
  plan.copy.reset();
  // A copy under the checksum's name that other records use stays: the
  // rollback decides about it.
  if (plan.wroteCopy && (plan.kind == 0 || !plan.tempName.empty())) {
    oru::FileSystem().RemoveAt(storeDir, plan.tempName.empty() ? plan.storedName : plan.tempName);
  }
}

oru::Status CSorvanePrivate::DropCopy(sv_store::QuaraPlan& plan, const oru::CFsHandle& storeDir,
                                      const std::string& err) {
  DiscardCopy(plan, storeDir);
  oru::CLogMessage::GetInstance()->log(oru::OruLogInfo, kLogSource, CopyLogLine(plan.kind), CopyLogText(plan.kind),
                                       err.c_str());
  return oru::Status(emRetFailed, err);
}

bool CSorvanePrivate::StoredCopyDecodesTo(const oru::CFsHandle& storeDir, const std::string& name,
                                          const std::string& checksum) {
  oru::IFileSystem& fs = oru::FileSystem();
  oru::CFsHandle copy;
  oru::FsInfo info;
  if (fs.OpenFileAt(storeDir, name, oru::IFileSystem::Access::Read, copy) != 0 || fs.InfoOf(copy, info) != 0) {
    return false;
  }
  oru::detail::Md5 plain;
  std::string err;
  if (!AnswerCoding(sv_files::TransferCoded(copy, info.size, oru::CFsHandle(), false, &plain), err)) return false;
  return oru::CAlgorithmUtil::toHex(plain.Final()) == checksum;
}

void CSorvanePrivate::PutBackChanged(sv_files::OpenedFile& source, const std::string& descp) {
  oru::CLogMessage* log = oru::CLogMessage::GetInstance();
  oru::IFileSystem& fs = oru::FileSystem();
  // Its name is gone and only the open handle still holds the content: a
  // new file made from it takes the name again, or a free one beside it.
  std::string name = source.at.name;
  oru::CFsHandle made;
  for (int i = 0; i < kNameAttempts && fs.CreateFileAt(source.at.dir, name, made) != 0; ++i) {
    name = source.at.name + "." + sv_files::UnguessableName(8);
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
  ok = ok && CFilePermission().RecoverFilePermission(made, descp) && fs.Sync(made) == 0 &&
       fs.Sync(source.at.dir) == 0;
  log->log(ok ? oru::OruLogInfo : oru::OruLogError, kLogSource, __LINE__,
           "quara file :%s/%s was written to while it was taken, put back as %s%s",
           source.at.dir.path().c_str(), source.at.name.c_str(), name.c_str(), ok ? "" : " failed");
}

bool CSorvanePrivate::MakeSureDirPath(const std::string& dir, std::string& err) {
  if (oru::CDirUtil::IsDir(dir)) return true;
  // Made as at start-up: private to the agent, and in its parent's entries
  // for certain before a copy goes into it. The store's root is never made.
  oru::IFileSystem& fs = oru::FileSystem();
  int made = fs.MakeDirectory(dir, true);
  // Another process of the agent may have made it meanwhile; its entry is
  // flushed all the same.
  if (made != 0 && oru::CDirUtil::IsDir(dir)) made = 0;
  if (made == 0) made = fs.SyncParentOf(dir);
  if (made == 0) return true;
  oru::CStringUtil::strprintf(err, "quara_file Dir Fail :%s", dir.c_str());
  err += oru::CFileInfo::exists(dir) && !oru::CDirUtil::IsDir(dir) ? " is not a folder" : " " + GetErrorStr(made);
  return false;
}

bool CSorvanePrivate::WebShellToDb(const std::string& srcpath, const std::string& checksum,
                                   const std::string& quarFile, const std::string& permission, int kind,
                                   std::string& err) {
  return WebShellToDb_pri(srcpath, checksum, quarFile, permission, kind, err);
}

bool CSorvanePrivate::WebShellToDb_pri(const std::string& srcpath, const std::string& checksum,
                                       const std::string& quarFile, const std::string& permission, int kind,
                                       std::string& err) {
  const std::string time = oru::CTimeUtil::GetCurrentDataTime().ToString(kTimeFormat);
  const std::string name = oru::CFileInfo(quarFile).fileName();
  if (EnsureDbOpen() && m_quaraDb.InsertQuaraRecord(srcpath, checksum, time, name, permission, kind)) return true;
  err = "SQLite Error:" + CSqliteDb::CodeAndWords(m_quaraDb.GetError());
  return false;
}
