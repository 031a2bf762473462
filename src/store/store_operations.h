// The store's private implementation: its shared context and one object
// per operation, each made after those it uses. Internal to the store.
#pragma once

#include <string>

#include "database/sorvane_database.h"
#include "store/fleet_ledger.h"
#include "store/holding_leftovers.h"
#include "store/housekeeper.h"
#include "store/orphan_copies.h"
#include "store/quarantine_batch.h"
#include "store/quarantiner.h"
#include "store/restore_batch.h"
#include "store/restore_by_time.h"
#include "store/restorer.h"
#include "store/stale_listings.h"
#include "store/store_context.h"
#include "store/store_setup.h"

namespace sv_store {

// Members are built in the order they are declared, whatever the initializer list says, and
// destroyed in reverse. A new operation must therefore be declared below those passed to its
// constructor. StoreContext cannot be copied, so neither can this struct.
struct StoreOperations {
  StoreOperations(std::string& quaraDir, std::string& quaraHexDir, std::string& dbPath, CSorvaneDatabase& db)
      : context(quaraDir, quaraHexDir, dbPath, db),
        fleet(context),
        quarantiner(context, fleet),
        quarantines(context, quarantiner, fleet),
        restorer(context, fleet),
        restores(context, restorer),
        stale(context),
        restoreByTime(context, restores, stale),
        leftovers(context, quarantiner),
        orphans(context),
        housekeeper(context, leftovers, orphans, fleet),
        setup(context, leftovers, orphans, stale, fleet) {}

  // First in, last out, since the operations below are constructed with it. It keeps references to
  // the caller's three strings and database, which must outlive this object.
  StoreContext context;
  FleetLedger fleet;
  Quarantiner quarantiner;
  QuarantineBatch quarantines;
  Restorer restorer;
  RestoreBatch restores;
  StaleListings stale;
  RestoreByTime restoreByTime;
  HoldingLeftovers leftovers;
  OrphanCopies orphans;
  Housekeeper housekeeper;
  // Takes leftovers, orphans, stale and fleet, so it has to stay below all four.
  StoreSetup setup;
};

}  // namespace sv_store
