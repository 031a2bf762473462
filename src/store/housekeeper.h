// Housekeeping: the copies and records older than a month, the shared
// copies no record uses, what kills left behind, and the fleet entries
// past their windows; one second per entry. Internal to the store.
#pragma once

#include <cstdint>

#include "platform/export.h"
#include "store/housekeeping_report.h"
#include "store/store_context.h"

namespace sv_store {

class HoldingLeftovers;
class OrphanCopies;
class FleetLedger;

class SORVANE_API Housekeeper {
 public:
  Housekeeper(StoreContext& store, HoldingLeftovers& leftovers, OrphanCopies& orphans, FleetLedger& fleet)
      : m_store(store), m_leftovers(leftovers), m_orphans(orphans), m_fleet(fleet) {}

  // Runs the passes; `report`, when given, follows them and gets what they
  // could not do.
  void RunHousekeeping(HousekeepingReport* report = nullptr);
  void CleanupQuaraedFiles(HousekeepingReport* report = nullptr);
  void CleanupQuaraedHexFiles(HousekeepingReport* report = nullptr);
  void CleanupQuaraDatabase(HousekeepingReport* report = nullptr);
  // One calendar month before now, as a time value.
  static std::int64_t AgeLimit();

 private:
  StoreContext& m_store;
  HoldingLeftovers& m_leftovers;
  OrphanCopies& m_orphans;
  FleetLedger& m_fleet;
};

}  // namespace sv_store
