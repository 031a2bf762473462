// Many quarantines at once: each file is checked and copied as on its own,
// then the whole group is made durable at once, and only then are the
// files removed. Internal to the store.
#pragma once

#include <vector>

#include "store/sorvane_private.h"
#include "store/store_context.h"

namespace sv_store {

class Quarantiner;
class FleetLedger;
class QuaraGroup;

class QuarantineBatch {
 public:
  QuarantineBatch(StoreContext& store, Quarantiner& quarantiner, FleetLedger& fleet)
      : m_store(store), m_quarantiner(quarantiner), m_fleet(fleet) {}

  // Each file with the answer DoQuaraFile would give it, in the order of
  // `requests`.
  void DoQuaraFiles(const std::vector<QuaraFileRequest>& requests, std::vector<QuaraFileAnswer>& answers);

 private:
  void CommitGroup(QuaraGroup& group, std::vector<QuaraFileAnswer>& answers);
  void FallBackOneByOne(QuaraGroup& group, std::vector<QuaraFileAnswer>& answers);

  StoreContext& m_store;
  Quarantiner& m_quarantiner;
  FleetLedger& m_fleet;
};

}  // namespace sv_store
