// A scratch agent installation for one test: <tmp>/agent/bin/x64 is made the
// program's directory (CDirCom::SetCurrentAppPath), so the store root is
// <tmp>/agent/globalcfg. Everything is removed when the object goes.
#pragma once

#include <string>

namespace svtest {

class TempAgent {
 public:
  // With `makeStoreRoot` false, globalcfg is not created.
  explicit TempAgent(bool makeStoreRoot = true);
  ~TempAgent();
  TempAgent(const TempAgent&) = delete;
  TempAgent& operator=(const TempAgent&) = delete;

  const std::string& Root() const { return m_root; }        // <tmp>
  const std::string& AgentDir() const { return m_agent; }   // <tmp>/agent
  const std::string& AppDir() const { return m_app; }       // <tmp>/agent/bin/x64
  const std::string& StoreRoot() const { return m_store; }  // <tmp>/agent/globalcfg
  // A path inside <tmp>, with '/' separators.
  std::string Path(const std::string& rel) const { return m_root + "/" + rel; }

 private:
  std::string m_root, m_agent, m_app, m_store;
};

// A fresh empty directory of its own under the system's temporary folder.
std::string MakeTempDir();
void RemoveTree(const std::string& path);

// Whole-file helpers for fixtures, independent of the code under test.
std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& bytes);
bool PathExists(const std::string& path);

// True when running under Wine (detected by ntdll's wine_get_version).
bool RunningUnderWine();
// True when the process may ignore file permissions (root on Linux).
bool HasAdminRights();

}  // namespace svtest
