#include "platform/oru/dir_com.h"
#include "platform/oru/file_info.h"
#include "platform/oru/file_util.h"
#include "store/sorvane_private.h"

bool CSorvanePrivate::RestoreByMins(int minutes, bool force, std::list<RestortByminResult>& results) {
  if (!EnsureDbOpen()) return false;
  std::list<QUARA_FILE_INFO> records;
  if (!m_quaraDb.GetQuaraRecordsAfterTime(minutes, records)) return false;

  std::list<QUARA_FILE_INFO> order;
  QuaraOrderListToRestoreOrderList(records, order);
  for (const QUARA_FILE_INFO& record : order) {
    // An occupied path is left to its new file unless the console insists.
    if (!force && oru::CFileUtil::IsFile(record.srcpath)) continue;
    std::string err;
    if (RestoreFile(record.quara_type, record.srcpath, record.checksum, "", record.rowid, err) != emRetSuccess) {
      results.push_back(RestortByminResult{record.srcpath, err, record.rowid});
    }
  }

  // Only the failed restores keep their records and copies.
  for (const QUARA_FILE_INFO& record : records) {
    if (IsRowidInMd5List(results, record.rowid)) continue;
    m_quaraDb.DeleteRecordByRowid(record.rowid);
    if (!IsPlainStoredName(record.quar_file)) continue;
    const std::string stored = oru::CDirCom(m_strQuaraDir).absoluteFilePath(record.quar_file);
    if (oru::CFileInfo::exists(stored)) oru::CFileUtil::RemoveFile(stored);
  }
  return true;
}

void CSorvanePrivate::QuaraOrderListToRestoreOrderList(const std::list<QUARA_FILE_INFO>& records,
                                                       std::list<QUARA_FILE_INFO>& order) {
  for (const QUARA_FILE_INFO& record : records) {
    if (!IsPathInOrderList(order, record.srcpath)) order.push_front(record);
  }
}

bool CSorvanePrivate::IsPathInOrderList(const std::list<QUARA_FILE_INFO>& order, const std::string& path) {
  for (const QUARA_FILE_INFO& record : order) {
    if (record.srcpath == path) return true;
  }
  return false;
}

bool CSorvanePrivate::IsRowidInMd5List(const std::list<RestortByminResult>& results, std::int64_t rowid) {
  for (const RestortByminResult& result : results) {
    if (result.rowid == rowid) return true;
  }
  return false;
}
