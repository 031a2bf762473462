// How much the store holds, for the progress lines and cleanup's summary.
#pragma once

#include <cstddef>

namespace svhost {

class ModuleSession;

struct StoreCounts {
  std::size_t records = 0, copies = 0;
};

StoreCounts CountStore(const ModuleSession& session);

}  // namespace svhost
