// The SQLite implementations of the agent's database interfaces. Internal
// to ModuleCommon: users see only oru::ISqliteDB and its friends.
#pragma once

#include <sqlite3.h>

#include <string>
#include <utility>

#include "platform/common/sqlite_interfaces.h"
#include "platform/common/statement_cache.h"

namespace sqlite_impl {

// Given back to its connection's cache when it goes, which must be before
// the connection closes (the containers see to it).
class Statement final : public oru::ISqliteStmt {
 public:
  Statement(StatementCache& cache, std::string sql, sqlite3_stmt* stmt)
      : m_cache(cache), m_strSql(std::move(sql)), m_pStmt(stmt) {}
  ~Statement() override;

  bool Execute() override;
  oru::ISqliteQuery* ExecuteQuery() override;
  bool BindInt(const std::string& name, std::int64_t value) override;
  bool BindText(const std::string& name, const std::string& text) override;
  int GetErrorCode() override { return m_nError; }
  std::string GetErrorMsg() override { return m_strError; }

  sqlite3_stmt* raw() const { return m_pStmt; }
  // Records a failure of this statement; returns false for tail calls.
  bool Fail(int code);

 private:
  int ParameterIndex(const std::string& name);

  StatementCache& m_cache;
  const std::string m_strSql;
  sqlite3_stmt* m_pStmt;
  int m_nError = 0;
  std::string m_strError;
};

// Stands on one row of its statement; the statement is reset when the
// query goes.
class Query final : public oru::ISqliteQuery {
 public:
  Query(Statement* stmt, bool eof) : m_pStmt(stmt), m_bEof(eof) {}
  ~Query() override;

  bool GetIntField(const std::string& name, int& value) override;
  bool GetInt64Field(const std::string& name, std::int64_t& value) override;
  bool GetTextField(const std::string& name, std::string& value) override;
  bool Eof() override { return m_bEof; }
  bool NextRow() override;
  int GetErrorCode() override { return m_nError; }

 private:
  // The column of the current row, or -1 (with the error recorded).
  int Column(const std::string& name);

  Statement* m_pStmt;
  bool m_bEof;
  int m_nError = 0;
};

class Connection final : public oru::ISqliteDB {
 public:
  explicit Connection(sqlite3* db) : m_pDb(db) {}
  ~Connection() override;

  oru::ISqliteStmt* Prepare(const std::string& sql) override;
  bool Exec(const std::string& sql) override;
  int GetErrorCode() override { return m_nError; }
  std::string GetErrorMsg() override { return m_strError; }
  void ReleaseStmt(oru::ISqliteStmt* stmt) override;
  void ReleaseQuery(oru::ISqliteQuery* query) override;

  sqlite3* raw() const { return m_pDb; }

 private:
  bool Fail(int code);

  sqlite3* m_pDb;
  StatementCache m_statements;
  int m_nError = 0;
  std::string m_strError;
};

// The engine's message for a code on this connection: its last error's own
// words when the code is that error's, else the code's general words.
std::string ErrorText(sqlite3* db, int code);

}  // namespace sqlite_impl
