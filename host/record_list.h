// The quarantine records and the white list as `list` and `whitelist`
// print them. Read over a connection of their own on an existing database
// file; only read, and never make one.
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

struct WhiteListRow {
  std::string path;
  std::string md5;
};

// Every record, oldest first. False with `error` when the database cannot
// be read.
bool ReadQuarantineRows(const std::string& dbPath, std::vector<QuarantineRow>& rows, std::string& error);

// Every listed path, in the order of the paths' bytes.
bool ReadWhiteListRows(const std::string& dbPath, std::vector<WhiteListRow>& rows, std::string& error);

// One line of `list`: {"rowid":N,"time":...,"kind":N,"srcpath":...,"checksum":...,"quar_file":...}
std::string RowToJson(const QuarantineRow& row);
// One line of `whitelist`: {"path":...,"md5":...}
std::string RowToJson(const WhiteListRow& row);

// `list --table`, for people: time, kind, path, checksum and stored name in
// aligned columns, newest first, then the count.
std::string RowsToTable(const std::vector<QuarantineRow>& rows);
// `whitelist --table`: path and checksum, then the count.
std::string RowsToTable(const std::vector<WhiteListRow>& rows);

// "1 record", "2 records".
std::string Counted(std::size_t n, const char* one, const char* many);

}  // namespace svhost
