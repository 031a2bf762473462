// The quarantine records as `list` prints them. Read over a connection of
// its own on the store's database file; only reads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace svhost {

struct QuarantineRow {
  std::int64_t rowid = 0;
  std::string time;
  int kind = 0;
  std::string srcpath;
  std::string checksum;
  std::string quarFile;
};

// Every record, oldest first. False with `error` when the database cannot
// be read.
bool ReadQuarantineRows(const std::string& dbPath, std::vector<QuarantineRow>& rows, std::string& error);

// One line of `list`: {"rowid":N,"time":...,"kind":N,"srcpath":...,"checksum":...,"quar_file":...}
std::string RowToJson(const QuarantineRow& row);

// `list --table`, for people: time, kind, path, checksum and stored name in
// aligned columns, newest first, then the count.
std::string RowsToTable(const std::vector<QuarantineRow>& rows);

}  // namespace svhost
