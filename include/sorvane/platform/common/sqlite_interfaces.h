// The agent's database interfaces. Statements and queries are made by the
// connection and given back to it (ReleaseStmt, ReleaseQuery), which the
// container classes do on every path out of a scope.
#pragma once

#include <cstdint>
#include <string>

#include "platform/export.h"

namespace oru {

class ISqliteQuery;

class MODULECOMMON_API ISqliteStmt {
 public:
  virtual ~ISqliteStmt();
  // Runs a statement without rows.
  virtual bool Execute() = 0;
  // Runs a statement with rows; the query stands on the first row (Eof when
  // there is none). Null on failure.
  virtual ISqliteQuery* ExecuteQuery() = 0;
  // Parameter names include their colon, as in ":rowid".
  virtual bool BindInt(const std::string& name, std::int64_t value) = 0;
  virtual bool BindText(const std::string& name, const std::string& text) = 0;
  virtual int GetErrorCode() = 0;
  virtual std::string GetErrorMsg() = 0;
};

// Field reads of a NULL column succeed with empty text or 0, so that rows
// written before a column was added stay readable.
class MODULECOMMON_API ISqliteQuery {
 public:
  virtual ~ISqliteQuery();
  virtual bool GetIntField(const std::string& name, int& value) = 0;
  virtual bool GetInt64Field(const std::string& name, std::int64_t& value) = 0;
  virtual bool GetTextField(const std::string& name, std::string& value) = 0;
  virtual bool Eof() = 0;
  virtual bool NextRow() = 0;
  virtual int GetErrorCode() = 0;
};

class MODULECOMMON_API ISqliteDB {
 public:
  virtual ~ISqliteDB();
  // Null on failure.
  virtual ISqliteStmt* Prepare(const std::string& sql) = 0;
  virtual bool Exec(const std::string& sql) = 0;
  virtual int GetErrorCode() = 0;
  virtual std::string GetErrorMsg() = 0;
  virtual void ReleaseStmt(ISqliteStmt* stmt) = 0;
  virtual void ReleaseQuery(ISqliteQuery* query) = 0;
};

}  // namespace oru
