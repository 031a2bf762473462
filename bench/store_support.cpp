/*
 * Backs the store's benchmarks with two ways to put data on disk: rows inserted straight through
 * SQLite, and bare files written or renamed with the fsync calls that make them last. The row path
 * prepares one statement, which InsertRow binds, steps and resets per row; the InsertRecords
 * template in the header wraps that in a transaction. The file path ends in SyncDirOf, since a new
 * name is recorded in its directory. SQLite and system call failures are turned into
 * std::runtime_error by Throw.
 */
#include "store_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "platform/oru/algorithm_util.h"
#include "platform/oru/time_util.h"

namespace svbench {

namespace {

[[noreturn]] void Throw(const std::string& what, const std::string& detail) {
  throw std::runtime_error(what + ": " + detail);
}

void SyncDirOf(const std::string& path) {
  const std::string::size_type slash = path.rfind('/');
  // "/a/b" gives "/a"; "/a" has its slash at 0 and keeps that one character, giving "/"; a bare
  // "a" gives ".".
  const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) Throw("open " + dir, std::strerror(errno));
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  if (!ok) Throw("fsync " + dir, std::strerror(errno));
}

}  // namespace

std::string Md5Hex(const std::string& bytes) { return oru::CAlgorithmUtil::toHex(oru::CAlgorithmUtil::MD5(bytes)); }

std::string RecordTime() { return oru::CTimeUtil::GetCurrentDataTime().ToString("%Y-%m-%d %H:%M:%S"); }

RawDb::RawDb(const std::string& path) {
  if (sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
    // The message belongs to the handle, so it is copied before the close; a null handle means
    // SQLite could not allocate one.
    const std::string message = m_db != nullptr ? sqlite3_errmsg(m_db) : "no memory";
    // The destructor does not run when the constructor throws, so the handle is closed here.
    sqlite3_close(m_db);
    Throw("open " + path, message);
  }
  // Waits up to 5 seconds for another connection's lock before a statement fails as busy.
  sqlite3_busy_timeout(m_db, 5000);
}

RawDb::~RawDb() { sqlite3_close(m_db); }

void RawDb::Exec(const std::string& sql) {
  char* error = nullptr;
  if (sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    const std::string message = error != nullptr ? error : "";
    sqlite3_free(error);
    Throw(sql, message);
  }
}

std::int64_t RawDb::Count(const std::string& table) {
  sqlite3_stmt* stmt = nullptr;
  const std::string sql = "select count(*) from " + table;
  if (sqlite3_prepare_v2(m_db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) Throw(sql, sqlite3_errmsg(m_db));
  // count(*) is never negative, so -1 can stand for "no row came" while 0 remains a valid answer
  // for an empty table.
  std::int64_t count = -1;
  if (sqlite3_step(stmt) == SQLITE_ROW) count = sqlite3_column_int64(stmt, 0);
  sqlite3_finalize(stmt);
  if (count < 0) Throw(sql, sqlite3_errmsg(m_db));
  return count;
}

// The caller finalizes the statement, and must do so before the RawDb goes: sqlite3_close refuses
// while one is open.
sqlite3_stmt* PrepareInsert(RawDb& db) {
  sqlite3_stmt* stmt = nullptr;
  const char sql[] = "INSERT INTO webshell_quarantine VALUES(?,?,?,?,?,?)";
  if (sqlite3_prepare_v2(db.get(), sql, -1, &stmt, nullptr) != SQLITE_OK) Throw(sql, sqlite3_errmsg(db.get()));
  return stmt;
}

void InsertRow(sqlite3_stmt* stmt, const RecordRow& row) {
  // The values are bound by position, so this order must match the table's columns, with kind as
  // the sixth.
  const std::string* texts[] = {&row.srcpath, &row.checksum, &row.time, &row.quarFile, &row.permission};
  int index = 1;
  for (const std::string* text : texts) {
    // SQLITE_TRANSIENT makes SQLite take its own copy, so the row can be refilled while the
    // statement keeps its bindings.
    sqlite3_bind_text(stmt, index++, text->data(), static_cast<int>(text->size()), SQLITE_TRANSIENT);
  }
  sqlite3_bind_int(stmt, index, row.kind);
  const int rc = sqlite3_step(stmt);
  sqlite3_reset(stmt);
  if (rc != SQLITE_DONE) Throw("insert of " + row.srcpath, sqlite3_errmsg(sqlite3_db_handle(stmt)));
}

std::string StoredName(std::uint64_t i) {
  static const char alphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  std::string name(32, '0');  // leading zeros: one name per number
  // Base 62, last digit first: 61 ends in "z"; 62 writes "0", then "1" to its left, ending in
  // "10". Eleven digits hold any 64-bit number, so 32 never overflow.
  for (std::size_t k = 0; k < name.size() && i != 0; ++k, i /= 62) name[name.size() - 1 - k] = alphabet[i % 62];
  return name;
}

void WriteNewFileDurably(const std::string& path, const std::string& bytes) {
  // O_EXCL makes an existing path an error instead of overwriting it.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) Throw("create " + path, std::strerror(errno));
  std::size_t done = 0;
  while (done < bytes.size()) {
    // A write may take only part of the bytes, so each pass continues at `done`.
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) {
      ::close(fd);
      Throw("write " + path, std::strerror(errno));
    }
    done += static_cast<std::size_t>(n);
  }
  const bool synced = ::fsync(fd) == 0;
  ::close(fd);
  if (!synced) Throw("fsync " + path, std::strerror(errno));
  // The contents are flushed before the name, so a name that survives a crash has its whole file
  // behind it.
  SyncDirOf(path);
}

void RenameDurably(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) Throw("rename " + from, std::strerror(errno));
  SyncDirOf(to);
}

}  // namespace svbench
