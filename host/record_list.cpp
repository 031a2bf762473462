/*
 * Reads the quarantine records and the white list out of their SQLite files into plain rows, and
 * turns rows into JSON lines or an aligned table. Both reads append to the caller's vector, so
 * rows read before a failure stay in it when the result is false. Rendering touches no database:
 * RowToJson takes one row, while RowsToTable needs them all, since a column is as wide as its
 * longest cell.
 */
#include "host/record_list.h"

#include <algorithm>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "database/sorvane_database.h"
#include "host/explain.h"
#include "platform/common/sqlite_db.h"

namespace svhost {

namespace {

const char kSelectWhiteList[] = "SELECT path,md5 FROM white_list ORDER BY path";

std::string CannotOpen(CSqliteDb& db, const std::string& dbPath) {
  return "cannot open " + dbPath + ": " + SqliteWords(db.GetError()) + " (" + db.GetStrError() + ")";
}

// Why reading stopped: the database's failure, or a row that could not be
// read whole.
std::string CannotRead(CSqliteDb& db, const std::string& dbPath, bool rowsRead) {
  return rowsRead ? "cannot read " + dbPath + ": " + SqliteWords(db.GetError()) + " (" + db.GetStrError() + ")"
                  : "cannot read " + dbPath + " to the end";
}

// The white list's database, which only the common library writes, read
// with one query.
class CTableReader : public CSqliteDb {
 public:
  // `read` takes one row; false ends the reading as a failure.
  bool ReadAll(const std::string& dbPath, const char* sql, const std::function<bool(oru::ISqliteQuery&)>& read,
               std::string& error) {
    if (!OpenExisting(dbPath)) {
      error = CannotOpen(*this, dbPath);
      return false;
    }
    // Tells two failures apart: it turns false when a row was refused or the next one could not be
    // fetched, which CannotRead reports as not read to the end. If Select fails without either, it
    // stays true and SQLite's error is quoted.
    bool complete = true;
    const bool ran = Select(sql, {}, [&](oru::ISqliteQuery& query) {
      while (!query.Eof()) {
        if (!read(query)) return complete = false;
        if (!query.NextRow()) return complete = false;
      }
      return true;
    });
    if (ran) return true;
    error = CannotRead(*this, dbPath, complete);
    return false;
  }
};

// The length is passed along, so a NUL inside the text does not end it but is written as an
// escape.
void Text(rapidjson::Writer<rapidjson::StringBuffer>& w, const std::string& s) {
  w.String(s.data(), static_cast<rapidjson::SizeType>(s.size()));
}

// Aligned columns, two spaces apart.
std::string Columns(const std::vector<std::vector<std::string>>& lines) {
  // The first line sets the number of columns: there must be one, and no later line may have more
  // cells. Both callers put their headings first, which also covers an empty list.
  std::vector<std::size_t> width(lines.front().size(), 0);
  for (const auto& line : lines) {
    for (std::size_t c = 0; c < line.size(); ++c) width[c] = std::max(width[c], line[c].size());
  }
  std::string out;
  for (const auto& line : lines) {
    for (std::size_t c = 0; c < line.size(); ++c) {
      out += line[c];
      // Pads to the widest cell plus two: where that cell has 8 bytes, "PATH" gets 8 - 4 + 2 = 6
      // spaces. The last column gets no padding.
      if (c + 1 < line.size()) out += std::string(width[c] - line[c].size() + 2, ' ');
    }
    out += "\n";
  }
  return out;
}

}  // namespace

std::string Counted(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

bool ReadQuarantineRows(const std::string& dbPath, std::vector<QuarantineRow>& rows, std::string& error) {
  CSorvaneDatabase db;
  if (!db.OpenExisting(dbPath)) {
    error = CannotOpen(db, dbPath);
    return false;
  }
  std::vector<QUARA_FILE_INFO> records;
  bool rowsRead = true;
  const bool read = db.GetAllQuaraRecords(records, rowsRead);
  for (const QUARA_FILE_INFO& record : records) {
    // Filled by position, in the order of QuarantineRow's members; the last three are all strings,
    // so swapping them would still compile.
    rows.push_back(
        {record.rowid, record.quaratine_time, record.quara_type, record.srcpath, record.checksum, record.quar_file});
  }
  if (read) return true;
  error = CannotRead(db, dbPath, rowsRead);
  return false;
}

bool ReadWhiteListRows(const std::string& dbPath, std::vector<WhiteListRow>& rows, std::string& error) {
  CTableReader reader;
  return reader.ReadAll(
      dbPath, kSelectWhiteList,
      [&rows](oru::ISqliteQuery& query) {
        WhiteListRow row;
        if (!query.GetTextField("path", row.path) || !query.GetTextField("md5", row.md5)) return false;
        rows.push_back(row);
        return true;
      },
      error);
}

// The writer escapes line feeds in the values, so a path holding one still gives a single line of
// output.
std::string RowToJson(const QuarantineRow& row) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
  w.StartObject();
  w.Key("rowid");
  w.Int64(row.rowid);
  w.Key("time");
  Text(w, row.time);
  w.Key("kind");
  w.Int(row.kind);
  w.Key("srcpath");
  Text(w, row.srcpath);
  w.Key("checksum");
  Text(w, row.checksum);
  w.Key("quar_file");
  Text(w, row.quarFile);
  w.EndObject();
  return std::string(buffer.GetString(), buffer.GetSize());
}

std::string RowToJson(const WhiteListRow& row) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
  w.StartObject();
  w.Key("path");
  Text(w, row.path);
  w.Key("md5");
  Text(w, row.md5);
  w.EndObject();
  return std::string(buffer.GetString(), buffer.GetSize());
}

std::string RowsToTable(const std::vector<QuarantineRow>& rows) {
  std::vector<std::vector<std::string>> lines = {{"TIME", "KIND", "PATH", "CHECKSUM", "STORED"}};
  // The rows come oldest first, so walking them backwards gives newest first without sorting.
  for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
    lines.push_back({it->time, std::to_string(it->kind), it->srcpath, it->checksum, it->quarFile});
  }
  return Columns(lines) + Counted(rows.size(), "record", "records") + "\n";
}

std::string RowsToTable(const std::vector<WhiteListRow>& rows) {
  std::vector<std::vector<std::string>> lines = {{"PATH", "CHECKSUM"}};
  for (const WhiteListRow& row : rows) lines.push_back({row.path, row.md5});
  return Columns(lines) + Counted(rows.size(), "path", "paths") + "\n";
}

}  // namespace svhost
