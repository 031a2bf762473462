// The quarantine's one sequence of steps, for one file or many: each file
// is checked and copied, then its group is made durable at once, and only
// then are the files removed and their folders flushed. One file is a
// group of one. Internal to the store.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "store/ret_codes.h"
#include "store/sorvane_private.h"
#include "store/store_context.h"

namespace sv_store {

class Quarantiner;
class FleetLedger;
class QuaraGroup;
struct QuaraPlan;

class QuarantineBatch {
 public:
  QuarantineBatch(StoreContext& store, Quarantiner& quarantiner, FleetLedger& fleet)
      : m_store(store), m_quarantiner(quarantiner), m_fleet(fleet) {}

  bool DoQuaraFilePri(int kind, const std::string& cmdIdx, const std::string& path, const std::string& checksum,
                      std::string& err, emResotrOptRetCode& code);
  bool QuaraFile(int kind, const std::string& path, const std::string& checksum, std::string& err,
                 std::string& computed, emResotrOptRetCode& code);
  // Each file with the answer DoQuaraFile would give it, in the order of
  // `requests`.
  void DoQuaraFiles(const std::vector<QuaraFileRequest>& requests, std::vector<QuaraFileAnswer>& answers);

 private:
  // Takes a decided plan's outcome, with the index of its file.
  using Answer = std::function<void(std::size_t, const QuaraPlan&)>;
  // What a group does when its shared store-folder flush or its records'
  // transaction fails: a group of many falls back to each file alone; a
  // file alone is answered with the failure.
  enum class OnShared { kFallBack, kDecide };
  // One file alone, as a group of one; `section` is its part of the log
  // held for a batch (none outside one).
  void QuaraAlone(std::unique_ptr<QuaraPlan> plan, std::size_t section, const Answer& answer);
  // Freezes, copies and records the group's files, then removes them.
  void CommitGroup(QuaraGroup& group, OnShared onShared, const Answer& answer);
  // Copies written and secured; false when none is left.
  bool CopyGroup(QuaraGroup& group, const Answer& answer);
  // Records the group's files in one transaction; false when it failed
  // (the files are then as before, their copies still there).
  bool RecordGroup(QuaraGroup& group);
  // The files go, and then each folder they went from is flushed once.
  void RemoveGroup(QuaraGroup& group, const Answer& answer);
  // Removes each file of the group, through a holding folder for each of
  // its folders; drops the notes of those gone.
  void RemoveFiles(QuaraGroup& group);
  void FallBackOneByOne(QuaraGroup& group, const Answer& answer);

  StoreContext& m_store;
  Quarantiner& m_quarantiner;
  FleetLedger& m_fleet;
};

}  // namespace sv_store
