#include <cstdint>
#include <map>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/common/white_list.h"
#include "platform/oru/dir_com.h"
#include "platform/oru/file_info.h"
#include "platform/oru/file_util.h"
#include "files/opened_path.h"
#include "store/sorvane_private.h"

bool CSorvanePrivate::RestoreByMins(int minutes, bool force, std::list<RestortByminResult>& results) {
  if (!EnsureDbOpen()) return false;
  std::list<QUARA_FILE_INFO> records;
  if (!m_quaraDb.GetQuaraRecordsAfterTime(minutes, records)) return false;

  std::list<QUARA_FILE_INFO> order;
  QuaraOrderListToRestoreOrderList(records, order);

  // A restore lists its path in the white list before the file comes back,
  // and every change of the list is a durable commit: one per file would
  // add a flush per file. So the paths that are to come back are listed
  // first, in one change (each restore then finds its path listed), and
  // those that did not come back are put back as they were, in one more.
  // The list ends as it would have one restore at a time.
  CWhiteList* whiteList = CSingleton<CWhiteList>::GetInstance();
  std::map<std::string, std::string> listing;   // path -> checksum to restore
  std::map<std::string, std::string> previous;  // path -> checksum listed before
  for (const QUARA_FILE_INFO& record : order) {
    if (!force && sv_files::HoldsRegularFile(record.srcpath)) continue;
    std::string md5;
    if (whiteList->GetWhitePathMd5(record.srcpath, md5)) previous[record.srcpath] = md5;
    listing[record.srcpath] = record.checksum;
  }
  const bool batched = listing.size() > 1;
  if (batched) whiteList->ChangePaths(listing, {}, nullptr);

  std::unordered_set<std::string> restored;  // paths left listed by their restore
  for (const QUARA_FILE_INFO& record : order) {
    // An occupied path is left to its new file unless the console insists;
    // the record and its copy stay, and the console learns why.
    if (!force && sv_files::HoldsRegularFile(record.srcpath)) {
      results.push_back(RestortByminResult{record.srcpath, "restore path is occupied by a file", record.rowid});
      continue;
    }
    std::string err;
    bool listed = false;
    if (RestoreFile(record.quara_type, record.srcpath, record.checksum, "", record.rowid, err, &listed) !=
        emRetSuccess) {
      results.push_back(RestortByminResult{record.srcpath, err, record.rowid});
    }
    if (listed) restored.insert(record.srcpath);
  }

  if (batched) {
    std::map<std::string, std::string> relisted;
    std::vector<std::string> dropped;
    for (const auto& entry : listing) {
      if (restored.count(entry.first) != 0) continue;
      const auto before = previous.find(entry.first);
      if (before != previous.end()) {
        relisted[entry.first] = before->second;
      } else {
        dropped.push_back(entry.first);
      }
    }
    whiteList->ChangePaths(relisted, dropped, nullptr);
  }

  // What was restored took its record and copy with it; what was not (a
  // failed restore, an occupied path, a later record of a path restored
  // here) keeps both, to be tried again or aged out by housekeeping.
  return true;
}

void CSorvanePrivate::QuaraOrderListToRestoreOrderList(const std::list<QUARA_FILE_INFO>& records,
                                                       std::list<QUARA_FILE_INFO>& order) {
  // The paths of `order` beside it, so that a window of many records is not
  // searched once per record.
  std::unordered_set<std::string> listed;
  for (const QUARA_FILE_INFO& record : order) listed.insert(record.srcpath);
  for (const QUARA_FILE_INFO& record : records) {
    if (!IsPathInOrderList(listed, record.srcpath)) {
      order.push_front(record);
      listed.insert(record.srcpath);
    }
  }
}

bool CSorvanePrivate::IsPathInOrderList(const std::unordered_set<std::string>& listed, const std::string& path) {
  return listed.count(path) != 0;
}

bool CSorvanePrivate::IsRowidInMd5List(const std::unordered_set<std::int64_t>& rowids, std::int64_t rowid) {
  return rowids.count(rowid) != 0;
}
