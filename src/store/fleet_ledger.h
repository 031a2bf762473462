// The fleet commands the store applied: each one's entry, written in the
// transaction of the record it changes, and its replies. Internal to the
// store.
#pragma once

#include <string>
#include <vector>

#include "store/sorvane_private.h"
#include "store/store_context.h"

namespace sv_store {

struct QuaraPlan;

class FleetLedger {
 public:
  explicit FleetLedger(StoreContext& store) : m_store(store) {}

  // Makes the table of the entries.
  void SetUpFleetTable();
  // Adds the entry of the tagged command, inside the caller's transaction.
  bool AddFleetEntry(const FleetTag& tag);
  // Deletes the record a quarantine wrote and failed to finish, with its
  // command's entry: the command is then as never applied.
  void DropUnfinishedRecord(const QuaraPlan& plan);
  CSorvaneDatabase::Answer FindFleetEntry(const FleetTag& tag, bool& answered, std::string& replies);
  bool SaveFleetReplies(const std::vector<FleetReplies>& answered);
  bool MarkFleetAcked(const std::vector<std::string>& msgids);
  void TrimFleetEntries();

 private:
  StoreContext& m_store;
};

}  // namespace sv_store
