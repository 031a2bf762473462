// What a quarantine or a restore killed half way left beside a file: the
// holding folders a removal cut short, the freezes made before a record,
// as their notes in the store tell. Cleared at start-up and in
// housekeeping. Internal to the store.
#pragma once

#include <vector>

#include "database/sorvane_database.h"
#include "platform/oru/file_system.h"
#include "store/store_context.h"

namespace sv_store {

class Quarantiner;

class HoldingLeftovers {
 public:
  HoldingLeftovers(StoreContext& store, Quarantiner& quarantiner) : m_store(store), m_quarantiner(quarantiner) {}

  // Makes the table of the holding notes and clears what they tell of.
  void SetUpHoldingNotes();
  // Empties and removes the holding folders a removal cut short left
  // behind, as their notes tell.
  void ClearHoldingLeftovers();

 private:
  // A freeze whose quarantine was killed before its record: false while it
  // cannot be told, and its note stays.
  bool ClearFreezeLeftover(const oru::CFsHandle& dir, const CSorvaneDatabase::HoldingNote& note);
  // A restore's holding folder a kill left: false while it cannot be
  // told, and its note stays.
  bool ClearRestoreHolding(const oru::CFsHandle& dir, const CSorvaneDatabase::HoldingNote& note);
  // Whether the opened `held` file is the one the note names, on record
  // with a copy that decodes to it.
  bool IsWholeQuarantine(const oru::CFsHandle& held, const CSorvaneDatabase::HoldingNote& note);
  // A removal's holding folder a kill left, with the notes of every file
  // that went through it: false while something of it is left, and the
  // notes stay.
  bool ClearRemovalHolding(const oru::CFsHandle& dir, const std::vector<const CSorvaneDatabase::HoldingNote*>& notes);
  bool FinishCutShortRemoval(const oru::CFsHandle& dir, const CSorvaneDatabase::HoldingNote& note);

  StoreContext& m_store;
  Quarantiner& m_quarantiner;
};

}  // namespace sv_store
