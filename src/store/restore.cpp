#include <algorithm>
#include <vector>

#include "platform/common/file_permission.h"
#include "platform/common/white_list.h"
#include "platform/oru/algorithm_util.h"
#include "platform/oru/dir_com.h"
#include "platform/oru/file_com.h"
#include "platform/oru/file_info.h"
#include "platform/oru/file_util.h"
#include "platform/oru/log_message.h"
#include "platform/oru/string_util.h"
#include "platform/oru/tool_util.h"
#include "platform/oru/file_system.h"
#include "platform/oru/md5.h"
#include "store/opened_path.h"
#include "store/sorvane_private.h"

namespace {

const char kLogSource[] = "SorvanePrivate";
// A staging file's name: a mark of the name it stands in for, so that a
// later restore of the path knows it for a leftover of its own, then enough
// from the system's random source that nobody can plant anything under it
// in advance.
const std::size_t kStagingMarkLength = 7;  // '~' and six characters
const std::size_t kStagingLength = 16;
const int kStagingTries = 8;

// Each folder a restore makes gets the file's saved description, fit for a
// folder.
class DescribeNewFolders : public oru::IFsCreateHook {
 public:
  explicit DescribeNewFolders(const std::string& descp) : m_descp(CFilePermission::ForDirectory(descp)) {}
  int OnCreated(const oru::CFsHandle& dir) override {
    CFilePermission permission;
    if (permission.RecoverFilePermission(dir, m_descp)) return 0;
    oru::CLogMessage::GetInstance()->log(oru::OruLogError, kLogSource, 221, "recover dir permission %s err",
                                         dir.path().c_str());
    m_bFailed = true;
    return permission.GetError() != 0 ? permission.GetError() : oru::FileSystem().NotAFileCode();
  }
  bool Failed() const { return m_bFailed; }

 private:
  std::string m_descp;
  bool m_bFailed = false;
};

// The white list as it was before a restore, put back unless the restore
// went through.
class WhiteListUndo {
 public:
  WhiteListUndo(const std::string& path, const std::string& checksum)
      : m_list(CSingleton<CWhiteList>::GetInstance()), m_path(path) {
    // Listed with another checksum counts as listed: a failed restore puts
    // the operator's entry back rather than dropping it.
    m_bListedBefore =
        m_list->IsPathInWhiteList(path, checksum) || m_list->GetWhitePathMd5(path, m_previousMd5);
    if (m_bListedBefore && m_previousMd5.empty()) m_list->GetWhitePathMd5(path, m_previousMd5);
    m_list->AddPath(path, checksum, nullptr);
  }
  ~WhiteListUndo() {
    if (m_bKept) return;
    if (!m_bListedBefore) {
      m_list->RemovePath(m_path, nullptr);
    } else if (!m_previousMd5.empty()) {
      m_list->AddPath(m_path, m_previousMd5, nullptr);
    }
  }
  WhiteListUndo(const WhiteListUndo&) = delete;
  WhiteListUndo& operator=(const WhiteListUndo&) = delete;
  void Keep() { m_bKept = true; }

 private:
  CWhiteList* m_list;
  std::string m_path;
  std::string m_previousMd5;
  bool m_bListedBefore = true;
  bool m_bKept = false;
};

// The file a restore decodes into beside the path, created exclusively
// under an unguessable name and removed again unless it took the path's
// place.
// "~" and six characters of a hash of the name.
std::string StagingMark(const std::string& name) {
  std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
  for (const char c : name) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  std::string mark = "~";
  for (std::size_t i = 1; i < kStagingMarkLength; ++i, hash /= sv_store::kNameCharacterCount) {
    mark.push_back(sv_store::kNameCharacters[hash % sv_store::kNameCharacterCount]);
  }
  return mark;
}

// Removes what restores of `name` killed half way left in `dir`: regular
// files of the agent's own under a staging name of that path. A file of
// anyone else that merely looks so is left alone.
void RemoveStagingLeftovers(const oru::CFsHandle& dir, const std::string& name) {
  oru::IFileSystem& fs = oru::FileSystem();
  const std::string mark = StagingMark(name);
  std::vector<std::string> names;
  if (fs.ListDir(dir, names) != 0) return;
  for (const std::string& entry : names) {
    if (entry.size() != kStagingLength || entry.compare(0, mark.size(), mark) != 0) continue;
    oru::FsInfo info;
    if (fs.InfoAt(dir, entry, info) != 0 || info.kind != oru::FsInfo::File || !info.trustedOwner) continue;
    if (fs.RemoveAt(dir, entry) == 0) {
      oru::CLogMessage::GetInstance()->log(oru::OruLogInfo, kLogSource, __LINE__,
                                           "restore: removed %s, left by an earlier restore of %s",
                                           oru::JoinPath(dir.path(), entry).c_str(), name.c_str());
    }
  }
}

class StagingFile {
 public:
  explicit StagingFile(const oru::CFsHandle& dir) : m_dir(dir) {}
  ~StagingFile() {
    if (m_name.empty() || m_bPlaced) return;
    m_file.reset();
    oru::FileSystem().RemoveAt(m_dir, m_name);
  }
  StagingFile(const StagingFile&) = delete;
  StagingFile& operator=(const StagingFile&) = delete;

  int Create(const std::string& beside) {
    int err = 0;
    for (int i = 0; i < kStagingTries; ++i) {
      const std::string random = sv_store::UnguessableName(kStagingLength - kStagingMarkLength);
      if (random.empty()) return oru::FileSystem().NotAFileCode();
      const std::string name = StagingMark(beside) + random;
      err = oru::FileSystem().CreateFileAt(m_dir, name, m_file);
      if (err == 0) {
        m_name = name;
        return 0;
      }
    }
    return err;
  }
  const oru::CFsHandle& File() const { return m_file; }
  const std::string& Name() const { return m_name; }
  void Placed() { m_bPlaced = true; }

 private:
  const oru::CFsHandle& m_dir;
  oru::CFsHandle m_file;
  std::string m_name;
  bool m_bPlaced = false;
};

}  // namespace

emResotrOptRetCode CSorvanePrivate::DoRestoreFile(const std::string& cmdIdx, const std::string& path,
                                                  const std::string& checksum, std::string& err) {
  std::int64_t rowid = 0;
  int kind = 0;
  if (!GetQuaraRecordRowidAndType(path, checksum, rowid, kind) || rowid == 0) return emRetRecordNotFound;
  return RestoreFile(kind, path, checksum, cmdIdx, rowid, err);
}

emResotrOptRetCode CSorvanePrivate::DoRestoreHex(const std::string& path, const std::string& checksum,
                                                 std::string& err) {
  std::int64_t rowid = 0;
  int kind = 1;
  if (!GetQuaraRecordRowidAndType(path, checksum, rowid, kind) || rowid == 0) return emRetRecordNotFound;
  return RestoreFile(kind, path, checksum, "", rowid, err);
}

emResotrOptRetCode CSorvanePrivate::RestoreFile(int kind, const std::string& path, const std::string& checksum,
                                                const std::string& /*cmdIdx*/, std::int64_t rowid,
                                                std::string& err, bool* listed) {
  if (listed != nullptr) *listed = false;
  if (IsInsideStore(path)) {
    oru::CLogMessage::GetInstance()->log(oru::OruLogWarning, kLogSource, __LINE__,
                                         "restore:%s refused, it is in the store", path.c_str());
    err = "restore path is in the quarantine store";
    return emRetFailed;
  }
  return RestoreFileToPath(kind, path, checksum, rowid, err, listed);
}

// No readable record: the file may already be back.
emResotrOptRetCode CSorvanePrivate::RestoreMissingRecord(const std::string& path, const std::string& checksum,
                                                         std::string& err) {
  oru::CLogMessage* log = oru::CLogMessage::GetInstance();
  log->log(oru::OruLogInfo, kLogSource, 264, "target record not found...");
  sv_store::OpenedFile present;
  if (sv_store::OpenFileOf(path, oru::FsLinks::Follow, oru::IFileSystem::Access::Read, present) == 0) {
    std::string digest;
    const std::string actual =
        sv_store::HashOpened(present.file, digest) == 0 ? oru::CAlgorithmUtil::toHex(digest) : std::string();
    if (oru::CStringUtil::stringEqual(actual, checksum, false)) {
      err = "rollback ok";
      return emRetSuccess;
    }
    log->log(oru::OruLogInfo, kLogSource, 280, "path:%s exist but md5 not equ : %s", path.c_str(), actual.c_str());
    err = "target file exist,md5 not match";
    return emRetTargetMd5NotMatch;
  }
  if (m_quaraDb.GetError() != 0) {
    oru::CStringUtil::strprintf(err, "restore_file find target file Error:%d", m_quaraDb.GetError());
    return emRetFailed;
  }
  err.clear();
  return emRetRecordNotFound;
}

emResotrOptRetCode CSorvanePrivate::RestoreFileToPath(int kind, const std::string& path,
                                                      const std::string& checksum, std::int64_t rowid,
                                                      std::string& err, bool* listed) {
  if (listed != nullptr) *listed = false;
  oru::CLogMessage* log = oru::CLogMessage::GetInstance();
  oru::IFileSystem& fs = oru::FileSystem();

  if (!EnsureDbOpen()) {
    oru::CStringUtil::strprintf(err, "restore_file get db Error:%d", m_quaraDb.GetError());
    return emRetFailed;
  }
  std::string quarFile, descp;
  if (!m_quaraDb.GetQuaraFileByRowid(rowid, quarFile, descp)) return RestoreMissingRecord(path, checksum, err);
  if (!quarFile.empty() && !IsPlainStoredName(quarFile)) {
    log->log(oru::OruLogWarning, kLogSource, __LINE__, "quara file name refused: %s", quarFile.c_str());
    err = "quara file name is invalid";
    return emRetFailed;
  }

  // The path's folder, reached from the root through no link that the web
  // server's user could have made, the missing folders made on the way.
  std::string dirText, name, where;
  if (!oru::SplitParent(path, dirText, name)) {
    err = "restore path is invalid";
    return emRetFailed;
  }
  oru::CFsHandle dir;
  const int dirError = OpenRestoreDir(dirText, descp, dir, where);
  if (dirError == fs.UntrustedLinkCode()) {
    log->log(oru::OruLogWarning, kLogSource, __LINE__, "restore:%s refused, %s is a link of another user",
             path.c_str(), where.c_str());
    err = "restore path goes through an untrusted link: " + where;
    return emRetFailed;
  }
  if (dirError != 0) {
    log->log(oru::OruLogInfo, kLogSource, 332, "create restroefiledir fail");
    return emRetFailed;
  }

  CFilePermission permission;
  if (quarFile.empty()) {
    if (descp.empty()) {
      log->log(oru::OruLogInfo, kLogSource, 353, "quara file name == null");
      err = "quara file name is null";
      return emRetFailed;
    }
    oru::CFsHandle present;
    if (fs.OpenFileAt(dir, name, oru::IFileSystem::Access::Read, present) == 0 &&
        permission.RecoverFilePermission(present, descp)) {
      return emRetSuccess;
    }
    err = "quara file name is null";
    return emRetFailed;
  }

  // The stored copy, taken only as the regular file the store made.
  const std::string storeDirText = StoreDirOf(kind);
  const std::string storedPath = oru::CDirCom(storeDirText).absoluteFilePath(quarFile);
  oru::CFsHandle storeDir, stored;
  int storedError = storeDirText.empty() ? fs.NotAFileCode()
                                         : fs.OpenDirectory(storeDirText, oru::FsLinks::FollowTrusted, nullptr,
                                                            storeDir);
  if (storedError == 0) storedError = fs.OpenFileAt(storeDir, quarFile, oru::IFileSystem::Access::Read, stored);
  oru::FsInfo storedInfo;
  if (storedError == 0) storedError = fs.InfoOf(stored, storedInfo);
  if (fs.IsMissing(storedError)) {
    log->WriteLogMessage("quaraedfile not exist", oru::OruLogInfo);
    err.clear();
    return emRetQuaraedFileMissing;
  }
  if (storedError == fs.NotAFileCode()) {
    log->log(oru::OruLogWarning, kLogSource, __LINE__, "quara file %s is not a regular file", storedPath.c_str());
    err = "quara file is not a regular file";
    return emRetFailed;
  }
  if (storedError != 0) {
    err = "src file open err:" + GetErrorStr(storedError);
    return emRetFailed;
  }

  WhiteListUndo whiteList(path, checksum);

  // What is at the path is only looked at, never changed: the new file
  // takes its place in one rename, which replaces the entry itself (a link
  // included), so nothing a link points to is touched.
  oru::FsInfo target;
  fs.InfoAt(dir, name, target);
  const bool targetExisted = target.kind == oru::FsInfo::File;
  std::string targetDescp;
  if (targetExisted && descp.empty()) {
    oru::CFsHandle present;
    if (fs.OpenFileAt(dir, name, oru::IFileSystem::Access::Read, present) == 0) {
      targetDescp = permission.GetFilePermissionDescp(present);
    }
  }

  // The copy is decoded beside the path and then put in its place in one
  // step: a decoding that fails half way leaves whatever was at the path
  // as it was, never a part of the file.
  RemoveStagingLeftovers(dir, name);
  StagingFile staging(dir);
  if (const int createError = staging.Create(name)) {
    err = "dest file open err:" + GetErrorStr(createError);
    return emRetFailed;
  }
  // Only the file that was quarantined goes back: a stored copy that was
  // damaged, cut short or swapped decodes to other bytes.
  oru::detail::Md5 plain;
  if (!TransferCoded(stored, storedInfo.size, staging.File(), false, &plain, err)) return emRetFailed;
  const std::string decodedMd5 = oru::CAlgorithmUtil::toHex(plain.Final());
  if (!oru::CStringUtil::stringEqual(decodedMd5, checksum, false)) {
    log->log(oru::OruLogWarning, kLogSource, __LINE__, "restore:%s stored copy %s damaged, decodes to %s",
             path.c_str(), storedPath.c_str(), decodedMd5.c_str());
    err = "stored copy damaged";
    return emRetFailed;
  }

  // The permissions go onto the new file before it takes the path, through
  // its own handle.
  if (!descp.empty()) {
    if (!permission.RecoverFilePermission(staging.File(), descp)) {
      err = "recover permission err";
      log->log(oru::OruLogInfo, kLogSource, 441, "%s", err.c_str());
      return emRetFailed;
    }
  } else {
    log->log(oru::OruLogInfo, kLogSource, 448, "target permission not found,use parent permission");
    if (targetExisted) {
      // The new file takes the place of the old one with its owner and
      // access list as well as its permission word.
      permission.RecoverFilePermission(staging.File(), targetDescp);
      fs.SetPermissionWord(staging.File(), oru::PermissionWordOf(target));
    } else {
      permission.RecoverFilePermission(staging.File(), permission.GetFilePermissionDescp(dir));
    }
  }
  oru::FsInfo decoded;
  int placeError = fs.Sync(staging.File());
  if (placeError == 0) placeError = fs.InfoOf(staging.File(), decoded);
  if (placeError == 0) placeError = fs.RenameAt(dir, staging.Name(), dir, name);
  if (placeError != 0) {
    err = "dest file write err:" + GetErrorStr(placeError);
    return emRetFailed;
  }
  staging.Placed();
  // The rename goes by name, and the folder is others' to change: only the
  // file decoded here counts as restored.
  oru::FsInfo placed;
  if (fs.InfoAt(dir, name, placed) != 0 || !placed.SameFileAs(decoded)) {
    log->log(oru::OruLogWarning, kLogSource, __LINE__, "restore:%s, the file was replaced during the restore",
             path.c_str());
    err = "restore path changed during restore";
    return emRetFailed;
  }
  if (const int syncError = fs.Sync(dir)) {
    // In place, but not yet for certain after a power cut: the record and
    // the copy stay, and the restore can be made again.
    err = "dest file write err:" + GetErrorStr(syncError);
    return emRetFailed;
  }
  whiteList.Keep();

  m_quaraDb.DeleteRecordByRowid(rowid);
  std::string removeErr;
  if (kind == 0 && !RemoveStoredCopy(storeDir, quarFile, removeErr)) {
    log->log(oru::OruLogInfo, kLogSource, 488, "restore_file remove old : %s RemoveFile Fail error : %s",
             storedPath.c_str(), removeErr.c_str());
  }
  if (kind == 1 && m_quaraDb.QuaraFileInUse(quarFile, 1) == CSorvaneDatabase::Answer::kNo &&
      !RemoveStoredCopy(storeDir, quarFile, removeErr)) {
    log->log(oru::OruLogInfo, kLogSource, 499, "restore_file remove old : %s RemoveHex Fail error : %s",
             storedPath.c_str(), removeErr.c_str());
  }
  err = "rollback ok";
  if (listed != nullptr) *listed = true;
  return emRetSuccess;
}

int CSorvanePrivate::OpenRestoreDir(const std::string& dir, const std::string& descp, oru::CFsHandle& handle,
                                    std::string& where) {
  DescribeNewFolders describe(descp);
  const int err = oru::FileSystem().OpenDirectory(dir, oru::FsLinks::FollowTrusted, &describe, handle, &where);
  if (err != 0 && err != oru::FileSystem().UntrustedLinkCode() && !describe.Failed()) {
    oru::CLogMessage::GetInstance()->log(oru::OruLogError, kLogSource, 208, "mkdir:%s  err",
                                         (where.empty() ? dir : where).c_str());
  }
  return err;
}

bool CSorvanePrivate::RemoveStoredCopy(const oru::CFsHandle& storeDir, const std::string& name, std::string& err) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (attempt > 0) oru::CToolUtil::msleep(kRetryPauseMs);
    const int code = oru::FileSystem().RemoveAt(storeDir, name);
    if (code == 0) return true;
    oru::CStringUtil::strprintf(err, "RemoveFile Fail : %s", GetErrorStr(code).c_str());
  }
  return false;
}

emResotrOptRetCode CSorvanePrivate::CreateRestoreFileDir(const std::string& dir, const std::string& descp,
                                                         std::string& /*err*/) {
  oru::CFsHandle handle;
  std::string where;
  return OpenRestoreDir(dir, descp, handle, where) == 0 ? emRetSuccess : emRetFailed;
}
