// The stored copies that no record names: a kill between a copy's creation
// and its record leaves them. Internal to the store.
#pragma once

#include "platform/export.h"
#include "store/housekeeping_report.h"
#include "store/store_context.h"

namespace sv_store {

class SORVANE_API OrphanCopies {
 public:
  explicit OrphanCopies(StoreContext& store) : m_store(store) {}

  // Removes the stored copies (and kind 1 copies' names in writing) that no
  // record names and that no process of the agent may still be writing; at
  // start-up and in housekeeping. Counts them into `report` when there is
  // one.
  void RemoveOrphanCopies(HousekeepingReport* report = nullptr);

 private:
  StoreContext& m_store;
};

}  // namespace sv_store
