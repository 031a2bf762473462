#include "platform/common/file_permission.h"
#include "platform/oru/algorithm_util.h"
#include "platform/oru/dir_com.h"
#include "platform/oru/file_info.h"
#include "platform/oru/file_util.h"
#include "platform/oru/log_message.h"
#include "platform/oru/string_util.h"
#include "platform/oru/time_util.h"
#include "platform/winops/win_ops.h"
#include "store/sorvane_private.h"

namespace {
const char kLogSource[] = "SorvanePrivate";
const char kTimeFormat[] = "%Y-%m-%d %H:%M:%S";
const int kNameAttempts = 5;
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
  oru::CLogMessage* log = oru::CLogMessage::GetInstance();

  if (IsInsideStore(path)) {
    log->log(oru::OruLogWarning, kLogSource, __LINE__, "quara:%s refused, it is in the store", path.c_str());
    err = "file is in the quarantine store";
    code = emRetFailed;
    return false;
  }
  if (!oru::CFileUtil::IsFile(path)) {
    log->log(oru::OruLogInfo, kLogSource, 809, "file:%s not found", path.c_str());
    if (IsQuarantinedOnRecord(path)) {
      code = emRetSuccess;
      err = "quara ok";
      return true;
    }
    err = "file not found";
    code = emRetFileNotFound;
    log->log(oru::OruLogInfo, kLogSource, 865, "quara:%s not found", path.c_str());
    return false;
  }

  const std::string actual = oru::CAlgorithmUtil::toHex(oru::CAlgorithmUtil::GetFileMD5_ss(path, 10));
  if (!oru::CStringUtil::stringEqual(actual, checksum, false)) {
    log->log(oru::OruLogInfo, kLogSource, 878,
             "quara file :%s check sum is no equ, cur checksum:%s target checksum:%s", path.c_str(),
             actual.c_str(), checksum.c_str());
    code = emRetMd5NotMatch;
    err = "md5 not match";
    return false;
  }
  computed = actual;

  std::string storedPath;
  std::string storedName;
  if (kind == 0) {
    if (!MakeSureDirPath(m_strQuaraDir, err)) {
      log->WriteLogMessage("quara path not found", oru::OruLogInfo);
      code = emRetFailed;
      return false;
    }
    for (int i = 0; i < kNameAttempts && storedName.empty(); ++i) {
      storedName = RandomFileName(m_strQuaraDir, computed);
    }
    if (storedName.empty()) {
      err = "alloc quarafile name == null";
      log->log(oru::OruLogInfo, kLogSource, 923, "%s", err.c_str());
      code = emRetFailed;
      return false;
    }
    storedPath = oru::CDirCom(m_strQuaraDir).absoluteFilePath(storedName);
    if (!FileEnDecodeToFile(path, storedPath, true, err)) {
      std::string scratch;
      RemoveFile(storedPath, scratch, true, false);
      log->log(oru::OruLogInfo, kLogSource, 938, "quara_file FileEnDecodeToFile error:%s", err.c_str());
      code = emRetFailed;
      return false;
    }
  } else {
    storedPath = oru::CDirCom(m_strQuaraHexDir).absoluteFilePath(checksum);
    if (!oru::CFileInfo::exists(storedPath) && !FileEnDecodeToFile(path, storedPath, true, err)) {
      std::string scratch;
      RemoveFile(storedPath, scratch, true, false);
      log->log(oru::OruLogInfo, kLogSource, 959, "quara_hex FileEnDecodeToFile error:%s", err.c_str());
      code = emRetFailed;
      return false;
    }
    storedName = checksum;
  }

  CFilePermission permission;
  const std::string descp = permission.GetFilePermissionDescp(path);
  if (descp.empty()) log->log(oru::OruLogInfo, kLogSource, 979, "permission len==0");

  if (!WebShellToDb(path, computed, storedName, descp, kind, err)) {
    code = emRetFailed;
    log->log(oru::OruLogWarning, kLogSource, 1038, "write quara record fail:%s", err.c_str());
  } else if (RemoveFile(path, err, true, true)) {
    code = emRetSuccess;
    err = "quara ok";
    return true;
  } else {
    // Read before anything else can change the thread's last error.
    const int lastError = winops::WinOps().GetLastError();
    log->log(oru::OruLogInfo, kLogSource, 997, "quara_file RemoveFile Fail : %s error : %s", path.c_str(),
             err.c_str());
    code = winops::IsAccessDenied(lastError) ? emRetAccessDenied : emRetFailed;
    if (EnsureDbOpen()) m_quaraDb.DeleteLastRecordByPathMd5(path, computed);
  }

  // Roll the stored copy back; a kind 1 copy that another record uses stays.
  const bool shared = kind == 1 && m_quaraDb.IsQuaraFileInDb(checksum, 1);
  if (!shared) {
    std::string scratch;
    if (!RemoveFile(storedPath, scratch, true, false)) {
      log->log(oru::OruLogInfo, kLogSource, 1050, "restore_file remove old : %s RemoveFile Fail error : %s",
               storedPath.c_str(), scratch.c_str());
    }
  }
  return false;
}

bool CSorvanePrivate::MakeSureDirPath(const std::string& dir, std::string& err) {
  if (oru::CDirUtil::IsDir(dir)) return true;
  if (!oru::CDirCom(dir).mkpath(dir)) {
    oru::CStringUtil::strprintf(err, "quara_file Dir Fail :%s", m_strQuaraDir.c_str());
    return false;
  }
  return true;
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
  oru::CStringUtil::strprintf(err, "SQLite Error:%d", m_quaraDb.GetError());
  return false;
}
