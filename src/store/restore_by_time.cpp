#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "files/held_folders.h"
#include "files/opened_path.h"
#include "platform/oru/dir_com.h"
#include "platform/oru/file_info.h"
#include "platform/oru/file_util.h"
#include "store/restore_batch.h"
#include "store/restore_by_time.h"
#include "store/restore_group.h"
#include "store/stale_listings.h"

bool sv_store::RestoreByTime::RestoreByMins(int minutes, bool force, std::list<RestortByminResult>& results) {
  if (!m_store.EnsureDbOpen()) return false;
  std::list<QUARA_FILE_INFO> records;
  if (!m_store.db.GetQuaraRecordsAfterTime(minutes, records)) return false;

  // What a restore killed half way listed goes first, so that a path this
  // run skips or fails does not stay listed for a file still in quarantine.
  m_stale.DropStaleRestoreListings(records);

  std::list<QUARA_FILE_INFO> order;
  QuaraOrderListToRestoreOrderList(records, order);

  // The records go back in groups, each listing its paths in one commit
  // just before its files go back and unlisting those that fail: cut
  // short, the run leaves at most the paths of the group in hand listed,
  // which the next start drops.
  std::vector<RestoreFileAnswer> answers(order.size());
  std::vector<bool> occupied(order.size(), false);
  RestoreGroup group;
  // The looks at the paths share their folders' walks while a group is in
  // hand, as the group's restores do.
  sv_files::HeldFolders looks;
  std::size_t i = 0;
  for (auto record = order.begin(); record != order.end(); ++record, ++i) {
    // An occupied path is left to its new file unless the console insists;
    // the record and its copy stay, and the console learns why.
    occupied[i] = !force && sv_files::HoldsRegularFile(record->srcpath, &looks);
    if (occupied[i]) continue;
    const std::size_t before = group.Size();
    m_restores.AddRestore(group, i, KindOfRecord(record->quara_type), record->srcpath, record->checksum, record->rowid,
                          answers);
    if (group.Size() <= before) looks.Clear();
  }
  m_restores.CommitRestores(group, answers);
  i = 0;
  for (auto record = order.begin(); record != order.end(); ++record, ++i) {
    if (occupied[i]) {
      results.push_back(RestortByminResult{record->srcpath, "restore path is occupied by a file", record->rowid});
    } else if (answers[i].result != emRetSuccess) {
      results.push_back(RestortByminResult{record->srcpath, answers[i].err, record->rowid});
    }
  }

  // What was restored took its record and copy with it; what was not (a
  // failed restore, an occupied path, a later record of a path restored
  // here) keeps both, to be tried again or aged out by housekeeping.
  return true;
}

void sv_store::RestoreByTime::QuaraOrderListToRestoreOrderList(const std::list<QUARA_FILE_INFO>& records,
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

bool sv_store::RestoreByTime::IsPathInOrderList(const std::unordered_set<std::string>& listed,
                                                const std::string& path) {
  return listed.count(path) != 0;
}

bool sv_store::RestoreByTime::IsRowidInMd5List(const std::unordered_set<std::int64_t>& rowids, std::int64_t rowid) {
  return rowids.count(rowid) != 0;
}
