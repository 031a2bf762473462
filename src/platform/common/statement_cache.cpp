/*
 * Lends out prepared statements by their SQL text. Take moves a statement out and leaves its slot
 * empty; Give resets it and puts it back, first evicting a slot when a new text meets a full map.
 */
#include "platform/common/statement_cache.h"

namespace sqlite_impl {

sqlite3_stmt* StatementCache::Take(const std::string& sql) {
  const auto found = m_slots.find(sql);
  if (found == m_slots.end()) return nullptr;
  sqlite3_stmt* stmt = found->second.stmt;
  // Emptying the slot makes a second Take of this text return null, so two users never share one
  // statement.
  found->second.stmt = nullptr;
  return stmt;
}

void StatementCache::Give(const std::string& sql, sqlite3_stmt* stmt) {
  sqlite3_reset(stmt);
  sqlite3_clear_bindings(stmt);
  auto found = m_slots.find(sql);
  if (found == m_slots.end()) {
    if (m_slots.size() >= kCapacity) EvictOldest();
    found = m_slots.emplace(sql, Slot()).first;
  }
  Slot& slot = found->second;
  if (slot.stmt != nullptr) {
    sqlite3_finalize(stmt);
    return;
  }
  slot.stmt = stmt;
  slot.lastUse = ++m_uses;
}

void StatementCache::EvictOldest() {
  auto oldest = m_slots.begin();
  for (auto it = m_slots.begin(); it != m_slots.end(); ++it) {
    // Of slots numbered 7, 3 and 9, the one with 3 goes.
    if (it->second.lastUse < oldest->second.lastUse) oldest = it;
  }
  if (oldest == m_slots.end()) return;
  sqlite3_finalize(oldest->second.stmt);  // null while taken: no-op
  m_slots.erase(oldest);
}

void StatementCache::Clear() {
  for (auto& entry : m_slots) sqlite3_finalize(entry.second.stmt);
  m_slots.clear();
}

}  // namespace sqlite_impl
