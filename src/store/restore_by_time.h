// Restore by time: what was quarantined in the last minutes goes back, one
// record per path, in groups. Internal to the store.
#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <unordered_set>

#include "database/quara_file_info.h"
#include "store/ret_codes.h"
#include "store/store_context.h"

namespace sv_store {

class RestoreBatch;
class StaleListings;

class RestoreByTime {
 public:
  RestoreByTime(StoreContext& store, RestoreBatch& restores, StaleListings& stale)
      : m_store(store), m_restores(restores), m_stale(stale) {}

  // Restores what was quarantined in the last `minutes` minutes, one record
  // per path; failures are appended to `results`.
  bool RestoreByMins(int minutes, bool force, std::list<RestortByminResult>& results);
  void QuaraOrderListToRestoreOrderList(const std::list<QUARA_FILE_INFO>& records, std::list<QUARA_FILE_INFO>& order);
  // Look-ups in the hash indexes kept beside the order list and the results.
  static bool IsPathInOrderList(const std::unordered_set<std::string>& listed, const std::string& path);
  static bool IsRowidInMd5List(const std::unordered_set<std::int64_t>& rowids, std::int64_t rowid);

 private:
  StoreContext& m_store;
  RestoreBatch& m_restores;
  StaleListings& m_stale;
};

}  // namespace sv_store
