/*
 * Measures the store from two independent sides, the rows read from the quarantine database and
 * the entries found in its two folders.
 */
#include "host/store_counts.h"

#include <string>
#include <vector>

#include "host/module_session.h"
#include "host/record_list.h"
#include "platform/oru/enum_dir.h"

namespace svhost {

namespace {

// The stored copies in one store folder.
std::size_t CountEntries(const std::string& dir) {
  std::size_t n = 0;
  // An empty name marks the end of the listing and is not counted.
  oru::CEnumDirSimple entries(dir);
  while (!entries.GetNext().empty()) ++n;
  return n;
}

}  // namespace

StoreCounts CountStore(const ModuleSession& session) {
  StoreCounts counts;
  std::vector<QuarantineRow> rows;
  std::string error;
  const oru::CAgentLayout& layout = session.Layout();
  ReadQuarantineRows(layout.DatabaseFile(), rows, error);
  counts.records = rows.size();
  // Three entries in one folder and two in the other give 5.
  counts.copies = CountEntries(layout.QuarantineDir()) + CountEntries(layout.QuaraHexDir());
  return counts;
}

}  // namespace svhost
