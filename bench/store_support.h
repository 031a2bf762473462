// What the store's benchmarks share beyond bench/support: checksums, record
// times as the store writes them, a raw connection to the store's database
// for filling it fast, and the bare durable steps that the store's own
// flushes are compared with.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>

namespace svbench {

std::string Md5Hex(const std::string& bytes);

// The current local time in the form of the store's records.
std::string RecordTime();

// A connection of its own to a database file (made when missing), closed
// with the object.
// Every failure throws std::runtime_error naming the statement.
class RawDb {
 public:
  explicit RawDb(const std::string& path);
  ~RawDb();
  RawDb(const RawDb&) = delete;
  RawDb& operator=(const RawDb&) = delete;

  void Exec(const std::string& sql);
  std::int64_t Count(const std::string& table);
  sqlite3* get() const { return m_db; }

 private:
  sqlite3* m_db = nullptr;
};

// One record row as the store writes it.
struct RecordRow {
  std::string srcpath, checksum, time, quarFile, permission;
  int kind = 0;
};

// Inserts rows in one transaction through the store's own insert statement
// text; `make(i, row)` fills row i.
template <typename MakeRow>
void InsertRecords(RawDb& db, std::int64_t count, MakeRow make);

// A name of the stored-copy alphabet, 32 characters, distinct for each i.
std::string StoredName(std::uint64_t i);

// The durable steps of the store, bare: a new file written whole and flushed
// with its directory entry (as the store's copy and staging files are), a
// rename made durable (as restore's replacement is).
void WriteNewFileDurably(const std::string& path, const std::string& bytes);
void RenameDurably(const std::string& from, const std::string& to);

// ---------------------------------------------------------------------------

sqlite3_stmt* PrepareInsert(RawDb& db);
void InsertRow(sqlite3_stmt* stmt, const RecordRow& row);

template <typename MakeRow>
void InsertRecords(RawDb& db, std::int64_t count, MakeRow make) {
  db.Exec("BEGIN");
  sqlite3_stmt* stmt = PrepareInsert(db);
  RecordRow row;
  for (std::int64_t i = 0; i < count; ++i) {
    make(i, row);
    InsertRow(stmt, row);
  }
  sqlite3_finalize(stmt);
  db.Exec("COMMIT");
}

}  // namespace svbench
