#include "host/record_list.h"

#include <algorithm>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "platform/common/sqlite_db.h"

namespace svhost {

namespace {

const char kSelectAll[] =
    "SELECT rowid,quaratine_time,quara_type,srcpath,checksum,quar_file FROM webshell_quarantine ORDER BY rowid";

// The agent's database wrapper with the one query that listing needs.
class CRecordReader : public CSqliteDb {
 public:
  bool ReadAll(std::vector<QuarantineRow>& rows, std::string& error) {
    if (m_pDb == nullptr) return Fail("database not open", error);
    CSqliteStmtContainer stmt(m_pDb, m_pDb->Prepare(kSelectAll));
    if (stmt.get() == nullptr) return Fail(m_pDb->GetErrorMsg(), error);
    CSqliteQueryContainer query(m_pDb, stmt->ExecuteQuery());
    if (query.get() == nullptr) return Fail(stmt->GetErrorMsg(), error);
    while (!query->Eof()) {
      QuarantineRow row;
      if (!query->GetInt64Field("rowid", row.rowid) || !query->GetTextField("quaratine_time", row.time) ||
          !query->GetIntField("quara_type", row.kind) || !query->GetTextField("srcpath", row.srcpath) ||
          !query->GetTextField("checksum", row.checksum) || !query->GetTextField("quar_file", row.quarFile)) {
        return Fail("a record cannot be read", error);
      }
      rows.push_back(row);
      if (!query->NextRow()) return Fail("the records cannot be read to the end", error);
    }
    return true;
  }

 private:
  static bool Fail(const std::string& what, std::string& error) {
    error = what;
    return false;
  }
};

}  // namespace

bool ReadQuarantineRows(const std::string& dbPath, std::vector<QuarantineRow>& rows, std::string& error) {
  CRecordReader reader;
  if (!reader.Open(dbPath)) {
    error = "cannot open " + dbPath + ": " + reader.GetStrError();
    return false;
  }
  return reader.ReadAll(rows, error);
}

std::string RowToJson(const QuarantineRow& row) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
  auto text = [&w](const std::string& s) { w.String(s.data(), static_cast<rapidjson::SizeType>(s.size())); };
  w.StartObject();
  w.Key("rowid");
  w.Int64(row.rowid);
  w.Key("time");
  text(row.time);
  w.Key("kind");
  w.Int(row.kind);
  w.Key("srcpath");
  text(row.srcpath);
  w.Key("checksum");
  text(row.checksum);
  w.Key("quar_file");
  text(row.quarFile);
  w.EndObject();
  return std::string(buffer.GetString(), buffer.GetSize());
}

std::string RowsToTable(const std::vector<QuarantineRow>& rows) {
  const std::vector<std::string> header = {"TIME", "KIND", "PATH", "CHECKSUM", "STORED"};
  std::vector<std::vector<std::string>> lines = {header};
  for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
    lines.push_back({it->time, std::to_string(it->kind), it->srcpath, it->checksum, it->quarFile});
  }
  std::vector<std::size_t> width(header.size(), 0);
  for (const auto& line : lines) {
    for (std::size_t c = 0; c < line.size(); ++c) width[c] = std::max(width[c], line[c].size());
  }
  std::string out;
  for (const auto& line : lines) {
    std::string text;
    for (std::size_t c = 0; c < line.size(); ++c) {
      text += line[c];
      if (c + 1 < line.size()) text += std::string(width[c] - line[c].size() + 2, ' ');
    }
    out += text + "\n";
  }
  out += std::to_string(rows.size()) + (rows.size() == 1 ? " record\n" : " records\n");
  return out;
}

}  // namespace svhost
