/*
 * Runs SQL through the SQLite C API behind the database interfaces. A connection takes a compiled
 * statement from its cache or prepares a new one, and the wrapper's destructor gives it back
 * there. A query holds no rows: it reads the current row of the statement that made it, so it must
 * go before that statement does and before the statement runs again. Failures stay as a code on
 * the object that met them, with words on statements and connections.
 */
#include "platform/common/sqlite_connection.h"

namespace sqlite_impl {

std::string ErrorText(sqlite3* db, int code) {
  // A failure found here rather than by the engine (an unknown parameter
  // name) must not take the words of whatever statement failed before.
  const bool engines = db != nullptr && sqlite3_errcode(db) == code;
  const char* text = engines ? sqlite3_errmsg(db) : nullptr;
  // Covers a null connection too, since sqlite3_errstr needs no handle.
  if (text == nullptr || *text == '\0') text = sqlite3_errstr(code);
  return text != nullptr ? text : "";
}

// --- Statement -------------------------------------------------------------

Statement::~Statement() { m_cache.Give(m_strSql, m_pStmt); }

bool Statement::Fail(int code) {
  m_nError = code;
  m_strError = ErrorText(sqlite3_db_handle(m_pStmt), code);
  return false;
}

// Takes a single step, so a statement that yields rows succeeds at its first row and is not run
// further. Resetting first makes the step start afresh, and bound values survive it; resetting
// afterwards ends the run.
bool Statement::Execute() {
  sqlite3_reset(m_pStmt);
  const int rc = sqlite3_step(m_pStmt);
  sqlite3_reset(m_pStmt);
  if (rc == SQLITE_DONE || rc == SQLITE_ROW) return true;
  return Fail(rc);
}

// The query starts on the row already stepped to, and an empty result is a query at its end; null
// means failure. On success the reset is left to the query's destructor, as resetting here would
// lose the row.
oru::ISqliteQuery* Statement::ExecuteQuery() {
  sqlite3_reset(m_pStmt);
  const int rc = sqlite3_step(m_pStmt);
  if (rc == SQLITE_ROW) return new Query(this, false);
  if (rc == SQLITE_DONE) return new Query(this, true);
  sqlite3_reset(m_pStmt);
  Fail(rc);
  return nullptr;
}

int Statement::ParameterIndex(const std::string& name) {
  const int index = sqlite3_bind_parameter_index(m_pStmt, name.c_str());
  // SQLite numbers parameters from 1, so 0 can only mean an unknown name. The name must include
  // its prefix character, such as ':'.
  if (index == 0) Fail(SQLITE_RANGE);
  return index;
}

bool Statement::BindInt(const std::string& name, std::int64_t value) {
  const int index = ParameterIndex(name);
  if (index == 0) return false;
  const int rc = sqlite3_bind_int64(m_pStmt, index, static_cast<sqlite3_int64>(value));
  return rc == SQLITE_OK || Fail(rc);
}

bool Statement::BindText(const std::string& name, const std::string& text) {
  const int index = ParameterIndex(name);
  if (index == 0) return false;
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's string may go before the
  // statement runs.
  const int rc = sqlite3_bind_text(m_pStmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  return rc == SQLITE_OK || Fail(rc);
}

// --- Query -----------------------------------------------------------------

Query::~Query() { sqlite3_reset(m_pStmt->raw()); }

// The match is exact and case-sensitive, and the first of two equally named columns wins.
int Query::Column(const std::string& name) {
  if (m_bEof) {
    m_nError = SQLITE_MISUSE;
    return -1;
  }
  sqlite3_stmt* stmt = m_pStmt->raw();
  const int count = sqlite3_column_count(stmt);
  for (int i = 0; i < count; ++i) {
    const char* column = sqlite3_column_name(stmt, i);
    if (column != nullptr && name == column) return i;
  }
  m_nError = SQLITE_RANGE;
  return -1;
}

bool Query::GetIntField(const std::string& name, int& value) {
  const int column = Column(name);
  if (column < 0) return false;
  // Keeps only the low 32 bits: 4294967297 reads as 1.
  value = sqlite3_column_int(m_pStmt->raw(), column);  // NULL reads as 0
  return true;
}

bool Query::GetInt64Field(const std::string& name, std::int64_t& value) {
  const int column = Column(name);
  if (column < 0) return false;
  value = static_cast<std::int64_t>(sqlite3_column_int64(m_pStmt->raw(), column));
  return true;
}

bool Query::GetTextField(const std::string& name, std::string& value) {
  const int column = Column(name);
  if (column < 0) return false;
  sqlite3_stmt* stmt = m_pStmt->raw();
  const unsigned char* text = sqlite3_column_text(stmt, column);
  // The length is asked for after the text, because fetching the text may convert the value and
  // change its size.
  const int bytes = sqlite3_column_bytes(stmt, column);
  if (text == nullptr) {
    // NULL reads as empty text; a NULL pointer for a non-NULL value means
    // the engine ran out of memory.
    if (sqlite3_column_type(stmt, column) != SQLITE_NULL) {
      m_nError = SQLITE_NOMEM;
      return false;
    }
    value.clear();
    return true;
  }
  value.assign(reinterpret_cast<const char*>(text), static_cast<std::size_t>(bytes));
  return true;
}

// True means the step worked, not that a row is there, so loops must test Eof(). From the first of
// two rows, the calls give true, then true with Eof set, then false with SQLITE_MISUSE.
bool Query::NextRow() {
  if (m_bEof) {
    m_nError = SQLITE_MISUSE;
    return false;
  }
  const int rc = sqlite3_step(m_pStmt->raw());
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) {
    m_bEof = true;
    return true;
  }
  m_nError = rc;
  return false;
}

// --- Connection ------------------------------------------------------------

Connection::~Connection() {
  // The cache is emptied first because sqlite3_close_v2 puts off the real close while prepared
  // statements remain.
  m_statements.Clear();
  sqlite3_close_v2(m_pDb);
}

bool Connection::Fail(int code) {
  m_nError = code;
  m_strError = ErrorText(m_pDb, code);
  return false;
}

oru::ISqliteStmt* Connection::Prepare(const std::string& sql) {
  sqlite3_stmt* stmt = m_statements.Take(sql);
  if (stmt == nullptr) {
    // Kept across many uses: persistent, so that the engine takes its
    // memory from the heap rather than the connection's small lookaside.
    const int rc =
        sqlite3_prepare_v3(m_pDb, sql.c_str(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
    if (rc != SQLITE_OK || stmt == nullptr) {
      sqlite3_finalize(stmt);
      Fail(rc != SQLITE_OK ? rc : SQLITE_MISUSE);  // empty SQL yields no statement
      return nullptr;
    }
  }
  return new Statement(m_statements, sql, stmt);
}

// Runs each statement in the text in turn until one fails, whereas Prepare compiles just the
// first.
bool Connection::Exec(const std::string& sql) {
  const int rc = sqlite3_exec(m_pDb, sql.c_str(), nullptr, nullptr, nullptr);
  return rc == SQLITE_OK || Fail(rc);
}

// Deletes the wrapper only; its destructor hands the compiled statement to the cache.
void Connection::ReleaseStmt(oru::ISqliteStmt* stmt) { delete stmt; }

void Connection::ReleaseQuery(oru::ISqliteQuery* query) { delete query; }

}  // namespace sqlite_impl
