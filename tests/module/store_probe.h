// Reads the store's private state for tests.
#pragma once

#include <string>

#include "store/sorvane_private.h"

// Gives tests the store's paths and database by reference, not as copies, so the store must be
// non-null and outlive both the probe and those references.
class CSorvanePrivateProbe {
 public:
  explicit CSorvanePrivateProbe(CSorvanePrivate* store) : m_store(store) {}
  const std::string& QuaraDir() const { return m_store->m_strQuaraDir; }
  const std::string& QuaraHexDir() const { return m_store->m_strQuaraHexDir; }
  const std::string& DbPath() const { return m_store->m_strDbPath; }
  CSorvaneDatabase& Db() const { return m_store->m_quaraDb; }

 private:
  CSorvanePrivate* m_store;
};
