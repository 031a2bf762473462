// Many restores at once: each file goes back through the steps it would go
// through on its own, but the group shares what makes it durable.
// Internal to the store.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "store/copy_kind.h"
#include "store/sorvane_private.h"
#include "store/store_context.h"
#include "store/store_result.h"

namespace sv_store {

class Restorer;
class RestoreGroup;
struct RestoreJob;

class RestoreBatch {
 public:
  RestoreBatch(StoreContext& store, Restorer& restorer) : m_store(store), m_restorer(restorer) {}

  // Each file with the answer DoRestoreFile would give it, in the order of
  // `requests`.
  void DoRestoreFiles(const std::vector<RestoreFileRequest>& requests, std::vector<RestoreFileAnswer>& answers);
  // Adds the restore of the record to the group, or answers it when that
  // is decided before its file goes back.
  void AddRestore(RestoreGroup& group, std::size_t index, CopyKind kind, const std::string& path,
                  const std::string& checksum, std::int64_t rowid, std::vector<RestoreFileAnswer>& answers,
                  const FleetTag& fleet = FleetTag());
  void CommitRestores(RestoreGroup& group, std::vector<RestoreFileAnswer>& answers);

 private:
  // What the group could not make durable, restored one at a time.
  void RestoreAlone(std::vector<std::unique_ptr<RestoreJob>>& jobs, const std::vector<std::size_t>& indices,
                    std::vector<RestoreFileAnswer>& answers);

  StoreContext& m_store;
  Restorer& m_restorer;
};

}  // namespace sv_store
