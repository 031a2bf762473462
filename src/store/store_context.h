// What the store's operations share: its folders and database (the
// members of CSorvanePrivate, held by reference) and the fleet command the
// next quarantine or restore applies. Internal to the store.
#pragma once

#include <cstdint>
#include <string>

#include "database/sorvane_database.h"
#include "files/background_close.h"
#include "store/copy_kind.h"
#include "store/fleet_tag.h"

namespace sv_store {

class StoreContext {
 public:
  StoreContext(std::string& quaraDirOf, std::string& quaraHexDirOf, std::string& dbPathOf, CSorvaneDatabase& dbOf)
      : quaraDir(quaraDirOf), quaraHexDir(quaraHexDirOf), dbPath(dbPathOf), db(dbOf) {}
  StoreContext(const StoreContext&) = delete;
  StoreContext& operator=(const StoreContext&) = delete;

  // The database, reopened when it was closed.
  bool EnsureDbOpen();
  // The store directory of a kind (empty for an unknown kind).
  std::string StoreDirOf(CopyKind kind) const;
  bool GetQuaraRecordRowidAndType(const std::string& path, const std::string& checksum, std::int64_t& rowid, int& kind);
  // Whether a stored name read from the database names an entry directly
  // inside a store directory: not empty, no separator, drive or stream
  // mark, not "." or "..". A tampered database must not steer the store
  // to files elsewhere.
  static bool IsPlainStoredName(const std::string& name);
  // Whether a path lies in the store's own folder (the database, the
  // stored copies, the white list): a message or a record naming one of
  // them must not make the store delete or overwrite its own files.
  bool IsInsideStore(const std::string& path) const;

  std::string& quaraDir;
  std::string& quaraHexDir;
  std::string& dbPath;
  CSorvaneDatabase& db;
  // The fleet command that the next quarantine or restore applies; an
  // untagged one writes no entry.
  FleetTag fleetTag;
  // The files a quarantine batch removed, closed while the next one is
  // made; every other operation waits for them first.
  sv_files::BackgroundClose closing;
};

}  // namespace sv_store
