#include "platform/common/sqlite_db.h"

#include <string>
#include <utility>

#include "platform/common/sqlite_connection.h"
#include "platform/common/sqlite_path.h"
#include "platform/common/sqlite_vfs.h"

oru::ISqliteStmt::~ISqliteStmt() = default;
oru::ISqliteQuery::~ISqliteQuery() = default;
oru::ISqliteDB::~ISqliteDB() = default;

namespace {

// Hands an object back to the connection that made it; one without a
// connection is deleted.
template <class T>
void GiveBack(oru::ISqliteDB* db, T* object, void (oru::ISqliteDB::*release)(T*)) {
  if (object == nullptr) return;
  if (db != nullptr) {
    (db->*release)(object);
  } else {
    delete object;
  }
}

// A commit in the rollback journal flushes the journal, the database and the
// journal's removal; in the write-ahead log it is one flush of the log, and
// with synchronous=FULL that flush comes before the commit returns, so
// nothing acknowledged is lost to a crash or power cut. The mode is kept in
// the file (readable by SQLite 3.7.0 and later); the log and its index take
// the database file's permissions. A database that cannot switch now (held
// by another process in rollback mode, say) stays in rollback mode, which
// is just as safe, and switches at a later opening.
void UseWriteAheadLog(sqlite3* db) {
  sqlite3_exec(db, "PRAGMA journal_mode=WAL;", nullptr, nullptr, nullptr);
  sqlite3_exec(db, "PRAGMA synchronous=FULL;", nullptr, nullptr, nullptr);
}

}  // namespace

CSqliteDb::CSqliteDb() : m_pDb(nullptr), m_nLastError(0) {}

CSqliteDb::~CSqliteDb() { Close(); }

void CSqliteDb::UseFileLayer() { sqlite_impl::UseStoreVfs(); }

bool CSqliteDb::Open(const std::string& path) { return OpenWith(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE); }

bool CSqliteDb::OpenExisting(const std::string& path) { return OpenWith(path, SQLITE_OPEN_READWRITE); }

bool CSqliteDb::OpenWith(const std::string& path, int flags) {
  Close();
  UseFileLayer();
  sqlite3* db = nullptr;
  const std::string name = sqlite_impl::SqliteFileName(path);
  int rc = sqlite3_open_v2(name.c_str(), &db, flags, nullptr);
  if (rc == SQLITE_OK) {
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    // Opening is lazy; reading the header proves that the file is a
    // database before anyone relies on it. Nothing is written here, so a
    // foreign file stays as it was.
    rc = sqlite3_exec(db, "PRAGMA schema_version;", nullptr, nullptr, nullptr);
  }
  if (rc == SQLITE_OK) UseWriteAheadLog(db);
  if (rc != SQLITE_OK) {
    SetLastError(rc, sqlite_impl::ErrorText(db, rc));
    sqlite3_close_v2(db);
    return false;
  }
  m_pDb = new sqlite_impl::Connection(db);
  return true;
}

void CSqliteDb::Close() {
  delete m_pDb;
  m_pDb = nullptr;
}

bool CSqliteDb::IsOpen() { return m_pDb != nullptr; }

int CSqliteDb::GetError() { return m_nLastError; }

std::string CSqliteDb::GetStrError() { return m_strLastError; }

void CSqliteDb::SetLastError(int code, std::string text) {
  m_nLastError = code;
  m_strLastError = std::move(text);
}

CSqliteStmtContainer::CSqliteStmtContainer(oru::ISqliteDB* db, oru::ISqliteStmt* stmt) : m_pDb(db), m_pStmt(stmt) {}

CSqliteStmtContainer::~CSqliteStmtContainer() { GiveBack(m_pDb, m_pStmt, &oru::ISqliteDB::ReleaseStmt); }

CSqliteQueryContainer::CSqliteQueryContainer(oru::ISqliteDB* db, oru::ISqliteQuery* query)
    : m_pDb(db), m_pQuery(query) {}

CSqliteQueryContainer::~CSqliteQueryContainer() { GiveBack(m_pDb, m_pQuery, &oru::ISqliteDB::ReleaseQuery); }

oru::ISqliteStmt* CSqliteDb::PrepareBound(const char* sql, std::initializer_list<SqlParam> params) {
  oru::ISqliteStmt* stmt = m_pDb->Prepare(sql);
  if (stmt == nullptr) {
    SetLastError(m_pDb->GetErrorCode(), m_pDb->GetErrorMsg());
    return nullptr;
  }
  for (const SqlParam& param : params) {
    const bool bound =
        param.text != nullptr ? stmt->BindText(param.name, *param.text) : stmt->BindInt(param.name, param.value);
    if (!bound) {
      SetLastError(stmt->GetErrorCode(), stmt->GetErrorMsg());
      m_pDb->ReleaseStmt(stmt);
      return nullptr;
    }
  }
  return stmt;
}

bool CSqliteDb::Execute(const char* sql, std::initializer_list<SqlParam> params) {
  if (!IsOpen()) return false;
  oru::ISqliteStmt* raw = PrepareBound(sql, params);
  if (raw == nullptr) return false;
  CSqliteStmtContainer stmt(m_pDb, raw);
  if (!stmt->Execute()) {
    SetLastError(stmt->GetErrorCode(), stmt->GetErrorMsg());
    return false;
  }
  return true;
}

bool CSqliteDb::Select(const char* sql, std::initializer_list<SqlParam> params,
                       const std::function<bool(oru::ISqliteQuery&)>& onRows) {
  if (!IsOpen()) return false;
  oru::ISqliteStmt* raw = PrepareBound(sql, params);
  if (raw == nullptr) return false;
  CSqliteStmtContainer stmt(m_pDb, raw);
  oru::ISqliteQuery* rawQuery = stmt->ExecuteQuery();
  if (rawQuery == nullptr) {
    SetLastError(stmt->GetErrorCode(), stmt->GetErrorMsg());
    return false;
  }
  CSqliteQueryContainer query(m_pDb, rawQuery);
  return onRows(*query.get());
}

bool CSqliteDb::Begin() { return Execute("BEGIN IMMEDIATE", {}); }

bool CSqliteDb::Commit() { return Execute("COMMIT", {}); }

bool CSqliteDb::RollBack() { return Execute("ROLLBACK", {}); }

std::string CSqliteDb::ErrorText(int code) {
  const char* text = sqlite3_errstr(code);
  return text != nullptr ? text : std::string();
}

std::string CSqliteDb::CodeAndWords(int code) {
  const std::string words = ErrorText(code);
  return words.empty() ? std::to_string(code) : std::to_string(code) + " (" + words + ")";
}
