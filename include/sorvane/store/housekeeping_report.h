// What a housekeeping run has done so far and what it could not do. The
// counts may be read from another thread while the run goes on (a progress
// line); the problems only once it has ended.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

struct HousekeepingProblem {
  enum What {
    kDatabaseNotOpened,  // the pass did nothing
    kRecordsNotDeleted,  // an old copy stays: its records could not be deleted
    kUseNotKnown,        // a shared copy stays: whether a record uses it could not be told
    kCopyNotRemoved,     // the copy's records are gone, the file could not be removed
    kOldRecordsNotRead,  // the pass over old records did nothing
    kRecordNotDeleted,   // an old record stays
    kFolderNotListed,    // a store folder cannot be opened or listed: the pass did nothing
  };
  What what = kDatabaseNotOpened;
  std::string name;  // the stored copy's name, the record's rowid, or the folder
  int code = 0;      // SQLite's code for a database step, the system's for a removal
};

struct HousekeepingReport {
  // 1 to 3: old copies, unused shared copies, old records.
  std::atomic<int> pass{0};
  std::atomic<std::size_t> done{0}, total{0};  // entries of the pass running
  std::vector<HousekeepingProblem> problems;
  // Stored copies no record named, left by an operation that was killed.
  std::atomic<std::size_t> orphansRemoved{0};
};
