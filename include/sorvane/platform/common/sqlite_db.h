// The agent's SQLite database wrapper. Error codes are SQLite's primary
// result codes (SQLITE_CANTOPEN is 14, SQLITE_NOTADB 26, ...).
//
// Open() creates a missing file and proves that the file is a database
// (a file of other bytes fails here, with SQLITE_NOTADB, and is left as it
// is). A second process on the same file waits up to kBusyTimeoutMs for a
// lock instead of failing. Databases are kept in write-ahead-log mode with
// synchronous=FULL: every commit is durable when it returns, at one flush.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>

#include "platform/common/sqlite_interfaces.h"
#include "platform/export.h"

class MODULECOMMON_API CSqliteDb {
 public:
  static const int kBusyTimeoutMs = 5000;
  // SQLite's own words for one of its result codes.
  static std::string ErrorText(int code);
  // The code with those words after it, "13 (database or disk is full)":
  // texts that carry a bare code keep it first, for readers that match it.
  static std::string CodeAndWords(int code);
  // Makes the agent's file layer (sqlite_vfs.h: the log's shared memory
  // backed by real blocks) SQLite's default; the first Open does it too. A
  // layer of a test's own, put in front of it, calls this first.
  static void UseFileLayer();

  CSqliteDb();
  virtual ~CSqliteDb();
  virtual bool Open(const std::string& path);
  // As Open, but a missing file is not made: SQLITE_CANTOPEN. For readers
  // that must leave no database behind.
  bool OpenExisting(const std::string& path);
  virtual void Close();
  virtual bool IsOpen();
  virtual int GetError();
  virtual std::string GetStrError();

  CSqliteDb(const CSqliteDb&) = delete;
  CSqliteDb& operator=(const CSqliteDb&) = delete;

  // One transaction around many statements, so that they cost one commit:
  // taken with the write lock at once (BEGIN IMMEDIATE), so that a busy
  // database shows before the first statement, not at the commit. After a
  // failed Commit the transaction may still be open: RollBack.
  bool Begin();
  bool Commit();
  bool RollBack();

 protected:
  void SetLastError(int code, std::string text);

  // One named parameter, bound as text or as an integer. Every value a
  // statement uses is bound, never written into its text.
  struct SqlParam {
    const char* name;
    const std::string* text;  // null for an integer
    std::int64_t value;
  };
  static SqlParam Text(const char* name, const std::string& text) { return {name, &text, 0}; }
  static SqlParam Int(const char* name, std::int64_t value) { return {name, nullptr, value}; }

  // Prepares, binds and runs a statement without rows. A failure records
  // the failing object's code as the last error.
  bool Execute(const char* sql, std::initializer_list<SqlParam> params);
  // Prepares, binds and runs a statement with rows, then hands the query,
  // standing on its first row, to `onRows`, whose result is returned.
  bool Select(const char* sql, std::initializer_list<SqlParam> params,
              const std::function<bool(oru::ISqliteQuery&)>& onRows);

  oru::ISqliteDB* m_pDb;
  int m_nLastError;
  std::string m_strLastError;

 private:
  bool OpenWith(const std::string& path, int flags);
  // The statement, prepared and bound, or null with the error recorded.
  oru::ISqliteStmt* PrepareBound(const char* sql, std::initializer_list<SqlParam> params);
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
