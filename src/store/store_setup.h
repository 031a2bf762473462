// The store's set-up: its folders, checked and made private, the database
// made and opened with its current schema, and what kills left behind put
// right. Internal to the store.
#pragma once

#include <string>

#include "store/store_context.h"

namespace sv_store {

class HoldingLeftovers;
class OrphanCopies;
class StaleListings;
class FleetLedger;

class StoreSetup {
 public:
  StoreSetup(StoreContext& store, HoldingLeftovers& leftovers, OrphanCopies& orphans, StaleListings& stale,
             FleetLedger& fleet)
      : m_store(store), m_leftovers(leftovers), m_orphans(orphans), m_stale(stale), m_fleet(fleet) {}

  // Lays out the store and opens the database with its current schema.
  bool Init();
  // Closes the database; the paths stay.
  void Uninit();

 private:
  // Checks a store folder at start-up: the agent's own and private to it
  // (tightened when others could write to it); false refuses the store.
  bool SecureStoreFolder(const std::string& folder);
  // Makes the database file when there is none, private to the agent.
  void MakeDatabaseFile();

  StoreContext& m_store;
  HoldingLeftovers& m_leftovers;
  OrphanCopies& m_orphans;
  StaleListings& m_stale;
  FleetLedger& m_fleet;
};

}  // namespace sv_store
