// A connection's prepared statements kept for reuse, keyed by their SQL
// text: the agent runs the same few statements for every file, and parsing
// one costs more than running it. An idle statement is reset, which holds
// no lock and no read transaction, and has its bindings cleared, so that
// its next use starts as a freshly prepared one would.
#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>

namespace sqlite_impl {

class StatementCache {
 public:
  // More texts than that (a caller's own SQL, say) push out the statement
  // used least recently.
  static const std::size_t kCapacity = 64;

  StatementCache() = default;
  ~StatementCache() { Clear(); }
  StatementCache(const StatementCache&) = delete;
  StatementCache& operator=(const StatementCache&) = delete;

  // The idle statement of that text, now the caller's, or null.
  sqlite3_stmt* Take(const std::string& sql);
  // Takes back a statement of that text; one of a text already idle here
  // (two were in use at once) is finalized.
  void Give(const std::string& sql, sqlite3_stmt* stmt);
  // Finalizes every idle statement: the connection can then close at once
  // instead of staying open until they are.
  void Clear();

 private:
  struct Slot {
    sqlite3_stmt* stmt = nullptr;  // null while taken
    std::uint64_t lastUse = 0;
  };
  void EvictOldest();

  std::unordered_map<std::string, Slot> m_slots;
  std::uint64_t m_uses = 0;
};

}  // namespace sqlite_impl
