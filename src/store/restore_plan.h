// What one restore of a record works with, filled in step by step.
#pragma once

#include <cstdint>
#include <string>

#include "platform/oru/file_system.h"
#include "store/copy_kind.h"
#include "store/fleet_tag.h"

namespace sv_store {

struct RestorePlan {
  CopyKind kind = CopyKind::kOwn;
  std::string path;
  std::string checksum;
  std::int64_t rowid = 0;
  FleetTag fleet;  // the fleet command it applies, if any

  // The record.
  std::string quarFile;
  std::string descp;

  // The path's folder, opened, and the name in it. When folders of the
  // path were missing, the deepest of those made, not yet in place.
  oru::CFsHandle dir;
  std::string name;
  // What was at the name before (only looked at), and its description
  // when the record has none.
  oru::FsInfo target;
  std::string targetDescp;
  // The decoded file, as it was when it took the name.
  oru::FsInfo restored;

  // The stored copy, opened (and locked while this restore runs).
  oru::CFsHandle storeDir;
  oru::CFsHandle stored;
  oru::FsInfo storedInfo;
  std::string storedPath;
};

}  // namespace sv_store
