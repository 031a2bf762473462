#pragma once

#include <cstdint>
#include <string>

// The result of the store's operations.
enum emResotrOptRetCode {
  emRetSuccess = 0,             // done (also: already quarantined, or already restored)
  emRetFailed = 1,              // a file, directory, permission or database step failed
  emRetRecordNotFound = 2,      // no record for the path and checksum, and no file at the path
  emRetFileNotFound = 3,        // the file to quarantine is missing and not on record
  emRetQuaraedFileMissing = 4,  // the record exists but its stored copy does not
  emRetMd5NotMatch = 5,         // the file's checksum differs from the requested one
  emRetTargetMd5NotMatch = 6,   // no readable record, and the file at the path has another checksum
  emRetAccessDenied = 7,        // the file cannot be deleted from its place: access denied
};

// One failed restore of a restore by time.
struct RestortByminResult {
  std::string srcpath;
  std::string errmsg;
  std::int64_t rowid = 0;
};
