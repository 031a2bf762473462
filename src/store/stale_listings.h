// The white-list entries that restores killed half way left for files
// still in quarantine, and their staging files. Internal to the store.
#pragma once

#include <list>
#include <string>

#include "database/quara_file_info.h"
#include "store/store_context.h"

namespace sv_store {

class StaleListings {
 public:
  explicit StaleListings(StoreContext& store) : m_store(store) {}

  // Drops those of `records`, or of every record.
  void DropStaleRestoreListings(const std::list<QUARA_FILE_INFO>& records);
  void DropStaleRestoreListings();

 private:
  // Whether the file of `checksum` is at `path`; kUnknown when it could
  // not be read.
  enum class FileBack { kNo, kYes, kUnknown };
  FileBack IsFileBack(const std::string& path, const std::string& checksum);

  StoreContext& m_store;
};

}  // namespace sv_store
