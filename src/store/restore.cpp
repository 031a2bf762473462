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
#include "store/sorvane_private.h"

namespace {

const char kLogSource[] = "SorvanePrivate";
const std::uint32_t kWriteBits = 0x2222;

// What a restore changed before its outcome was known, so that a failure
// can put it back.
struct RestoreUndo {
  bool listedBefore = true;
  std::string previousListedMd5;
  bool targetExisted = false;
  std::uint32_t previousWord = 0;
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
  if (oru::CFileInfo(path).exists()) {
    const std::string actual = oru::CAlgorithmUtil::toHex(oru::CAlgorithmUtil::GetFileMD5_ss(path, 10));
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
  CWhiteList* whiteList = CSingleton<CWhiteList>::GetInstance();
  RestoreUndo undo;
  emResotrOptRetCode result = emRetRecordNotFound;
  std::string quarFile, descp, storedPath, staging;
  CFilePermission permission;

  // Each step either ends the restore with a result or falls through.
  [&] {
    if (!EnsureDbOpen()) {
      oru::CStringUtil::strprintf(err, "restore_file get db Error:%d", m_quaraDb.GetError());
      result = emRetFailed;
      return;
    }
    if (!m_quaraDb.GetQuaraFileByRowid(rowid, quarFile, descp)) {
      result = RestoreMissingRecord(path, checksum, err);
      return;
    }
    if (!quarFile.empty() && !IsPlainStoredName(quarFile)) {
      log->log(oru::OruLogWarning, kLogSource, __LINE__, "quara file name refused: %s", quarFile.c_str());
      err = "quara file name is invalid";
      result = emRetFailed;
      return;
    }
    if (CreateRestoreFileDir(oru::CToolUtil::GetFileDirPath(path), descp, err) == emRetFailed) {
      log->log(oru::OruLogInfo, kLogSource, 332, "create restroefiledir fail");
      result = emRetFailed;
      return;
    }
    if (quarFile.empty()) {
      if (descp.empty()) {
        log->log(oru::OruLogInfo, kLogSource, 353, "quara file name == null");
        err = "quara file name is null";
        result = emRetFailed;
        return;
      }
      if (permission.RecoverFilePermission(path, descp)) {
        result = emRetSuccess;
        return;
      }
    }
    storedPath = oru::CDirCom(StoreDirOf(kind)).absoluteFilePath(quarFile);
    if (!oru::CFileInfo::exists(storedPath)) {
      log->WriteLogMessage("quaraedfile not exist", oru::OruLogInfo);
      err.clear();
      result = emRetQuaraedFileMissing;
      return;
    }

    // Listed with another checksum counts as listed: a failed restore puts
    // the operator's entry back rather than dropping it.
    undo.listedBefore = whiteList->IsPathInWhiteList(path, checksum) ||
                        whiteList->GetWhitePathMd5(path, undo.previousListedMd5);
    if (undo.listedBefore && undo.previousListedMd5.empty()) {
      whiteList->GetWhitePathMd5(path, undo.previousListedMd5);
    }
    whiteList->AddPath(path, checksum, nullptr);

    std::string targetDescp;
    if (oru::CFileInfo(path).exists()) {
      undo.targetExisted = true;
      oru::CFileCom target(path);
      undo.previousWord = target.GetPermissions();
      if ((undo.previousWord & kWriteBits) == 0) target.SetPermissions(undo.previousWord | kWriteBits);
      // Wanted only when the record has no description of its own.
      if (descp.empty()) targetDescp = permission.GetFilePermissionDescp(path);
    }

    // The copy is decoded beside the path and then put in its place in one
    // step: a decoding that fails half way leaves whatever was at the path
    // as it was, never a part of the file.
    const std::string dir = oru::CFileInfo(path).GetParentDir();
    const std::string stagingName = RandomFileName(dir, checksum);
    if (stagingName.empty()) {
      err = "alloc restore file name == null";
      result = emRetFailed;
      return;
    }
    staging = oru::CDirCom(dir).absoluteFilePath(stagingName);
    if (!FileEnDecodeToFile(storedPath, staging, false, err)) {
      result = emRetFailed;
      return;
    }
    int replaceError = 0;
    if (!oru::CFileUtil::RenameOver(staging, path, replaceError)) {
      oru::CStringUtil::strprintf(err, "dest file write err:%s", GetErrorStr(replaceError).c_str());
      result = emRetFailed;
      return;
    }
    staging.clear();

    if (!descp.empty()) {
      if (!permission.RecoverFilePermission(path, descp)) {
        if (undo.targetExisted) oru::CFileCom(path).SetPermissions(undo.previousWord);
        err = "recover permission err";
        log->log(oru::OruLogInfo, kLogSource, 441, "%s", err.c_str());
        result = emRetFailed;
        return;
      }
    } else {
      log->log(oru::OruLogInfo, kLogSource, 448, "target permission not found,use parent permission");
      if (undo.targetExisted) {
        // The new file takes the place of the old one with its owner and
        // access list as well as its permission word.
        permission.RecoverFilePermission(path, targetDescp);
        oru::CFileCom(path).SetPermissions(undo.previousWord);
      } else {
        const std::string parent = oru::CFileInfo(oru::CFileInfo(path).GetParentDir()).absolutePath();
        permission.RecoverFilePermission(path, permission.GetFilePermissionDescp(parent));
      }
    }

    m_quaraDb.DeleteRecordByRowid(rowid);
    std::string removeErr;
    if (kind == 0 && !RemoveFile(storedPath, removeErr, true, false)) {
      log->log(oru::OruLogInfo, kLogSource, 488, "restore_file remove old : %s RemoveFile Fail error : %s",
               storedPath.c_str(), removeErr.c_str());
    }
    if (kind == 1 && !m_quaraDb.IsQuaraFileInDb(quarFile, 1) && !RemoveFile(storedPath, removeErr, true, false)) {
      log->log(oru::OruLogInfo, kLogSource, 499, "restore_file remove old : %s RemoveHex Fail error : %s",
               storedPath.c_str(), removeErr.c_str());
    }
    err = "rollback ok";
    result = emRetSuccess;
    if (listed != nullptr) *listed = true;
  }();

  if (!staging.empty()) {
    std::string scratch;
    RemoveFile(staging, scratch, true, false);
  }
  if (result != emRetFailed) return result;
  if (undo.targetExisted) oru::CFileCom(path).SetPermissions(undo.previousWord);
  if (!undo.listedBefore) {
    whiteList->RemovePath(path, nullptr);
  } else if (!undo.previousListedMd5.empty()) {
    whiteList->AddPath(path, undo.previousListedMd5, nullptr);
  }
  return result;
}

emResotrOptRetCode CSorvanePrivate::CreateRestoreFileDir(const std::string& dir, const std::string& descp,
                                                         std::string& err) {
  oru::CDirCom position(dir);
  if (position.exists()) return emRetSuccess;
  const std::string parent = oru::CDirCom(position.isRoot() ? dir : dir + "/..").absoluteFilePath("");
  if (parent != dir && CreateRestoreFileDir(parent, descp, err) == emRetFailed) return emRetFailed;

  oru::CLogMessage* log = oru::CLogMessage::GetInstance();
  if (!oru::CDirUtil::MakeDirPath(dir)) {
    log->log(oru::OruLogError, kLogSource, 208, "mkdir:%s  err", dir.c_str());
    return emRetFailed;
  }
  if (!CFilePermission().RecoverFilePermission(dir, CFilePermission::ForDirectory(descp))) {
    log->log(oru::OruLogError, kLogSource, 221, "recover dir permission %s err", dir.c_str());
    return emRetFailed;
  }
  return emRetSuccess;
}
