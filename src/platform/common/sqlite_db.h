// The agent's SQLite database wrapper. Error codes are SQLite's primary
// result codes (SQLITE_CANTOPEN is 14, SQLITE_NOTADB 26, ...).
//
// Open() creates a missing file and proves that the file is a database
// (a file of other bytes fails here, with SQLITE_NOTADB, and is left as it
// is). A second process on the same file waits up to kBusyTimeoutMs for a
// lock instead of failing. Databases are kept in write-ahead-log mode with
// synchronous=FULL: every commit is durable when it returns, at one flush.
#pragma once

#include <string>

#include "platform/common/common_export.h"
#include "platform/common/sqlite_interfaces.h"

class MODULECOMMON_API CSqliteDb {
 public:
  static const int kBusyTimeoutMs = 5000;
  // SQLite's own words for one of its result codes.
  static std::string ErrorText(int code);

  CSqliteDb();
  virtual ~CSqliteDb();
  virtual bool Open(const std::string& path);
  virtual void Close();
  virtual bool IsOpen();
  virtual int GetError();
  virtual std::string GetStrError();

  CSqliteDb(const CSqliteDb&) = delete;
  CSqliteDb& operator=(const CSqliteDb&) = delete;

 protected:
  void SetLastError(int code, std::string text);

  oru::ISqliteDB* m_pDb;
  int m_nLastError;
  std::string m_strLastError;
};

// Owners of one statement or query: operator-> gives it, the destructor
// gives it back to its connection. Declare the query's container after the
// statement's, so that the query goes first.
class MODULECOMMON_API CSqliteStmtContainer {
 public:
  CSqliteStmtContainer(oru::ISqliteDB* db, oru::ISqliteStmt* stmt);
  ~CSqliteStmtContainer();
  oru::ISqliteStmt* operator->() const { return m_pStmt; }
  oru::ISqliteStmt* get() const { return m_pStmt; }

  CSqliteStmtContainer(const CSqliteStmtContainer&) = delete;
  CSqliteStmtContainer& operator=(const CSqliteStmtContainer&) = delete;

 private:
  oru::ISqliteDB* m_pDb;
  oru::ISqliteStmt* m_pStmt;
};

class MODULECOMMON_API CSqliteQueryContainer {
 public:
  CSqliteQueryContainer(oru::ISqliteDB* db, oru::ISqliteQuery* query);
  ~CSqliteQueryContainer();
  oru::ISqliteQuery* operator->() const { return m_pQuery; }
  oru::ISqliteQuery* get() const { return m_pQuery; }

  CSqliteQueryContainer(const CSqliteQueryContainer&) = delete;
  CSqliteQueryContainer& operator=(const CSqliteQueryContainer&) = delete;

 private:
  oru::ISqliteDB* m_pDb;
  oru::ISqliteQuery* m_pQuery;
};
