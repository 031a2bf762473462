// Reaches the store's private state and members for tests.
#pragma once

#include <cstdint>
#include <string>

#include "module/sorvane.h"
#include "store/sorvane_private.h"
#include "store/store_operations.h"

class CSorvanePrivateProbe {
 public:
  explicit CSorvanePrivateProbe(CSorvanePrivate* store) : m_store(store) {}
  const std::string& QuaraDir() const { return m_store->m_strQuaraDir; }
  const std::string& QuaraHexDir() const { return m_store->m_strQuaraHexDir; }
  const std::string& DbPath() const { return m_store->m_strDbPath; }
  CSorvaneDatabase& Db() const { return m_store->m_quaraDb; }

  // The members whose own logic (a text cleared on success, a retry that
  // keeps the first attempt's text, the log line of a failed transfer)
  // sits in the store's class; the steps under them are tested through
  // files/.
  bool RemoveFile(const std::string& path, std::string& err, bool retry, bool releaseHandles) {
    return m_store->RemoveFile(path, err, retry, releaseHandles);
  }
  bool WriteNewFile(const std::string& path, const std::string& content, std::string& err) {
    return m_store->WriteNewFile(path, content, err);
  }
  bool ReadFullFile(const std::string& path, std::string& content, std::string& err) {
    return m_store->ReadFullFile(path, content, err);
  }
  bool FileEnDecodeToFile(const std::string& src, const std::string& dest, bool encode, std::string& err) {
    return m_store->FileEnDecodeToFile(src, dest, encode, err);
  }

  bool DoQuaraFilePri(int kind, const std::string& path, const std::string& checksum, std::string& err,
                      emResotrOptRetCode& code) {
    return m_store->DoQuaraFilePri(kind, "", path, checksum, err, code);
  }
  emResotrOptRetCode RestoreFile(int kind, const std::string& path, const std::string& checksum, std::int64_t rowid,
                                 std::string& err) {
    return m_store->RestoreFile(kind, path, checksum, "", rowid, err);
  }
  void CleanupQuaraedFiles() { m_store->CleanupQuaraedFiles(); }
  void RemoveOrphanCopies(HousekeepingReport* report = nullptr) { m_store->m_ops->orphans.RemoveOrphanCopies(report); }
  void CleanupQuaraedHexFiles() { m_store->CleanupQuaraedHexFiles(); }
  void CleanupQuaraDatabase() { m_store->CleanupQuaraDatabase(); }
  static std::int64_t AgeLimit() { return sv_store::Housekeeper::AgeLimit(); }

 private:
  CSorvanePrivate* m_store;
};

// Gives back every reference to the store (tests take more than a host).
inline void DropStore() {
  while (CSingleton<CSorvanePrivate>::GetInstance() != nullptr) CSingleton<CSorvanePrivate>::RemoveInstance();
}

// Shuts the module down as a host does, then drops what is left of it.
inline void ShutDownModule(CSorvane* sorvane) {
  sorvane->Unint();
  DropStore();
  CSingleton<CSorvane>::RemoveInstance();
}
