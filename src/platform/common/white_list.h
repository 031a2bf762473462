// The agent's path white list: paths with the checksum they were allowed
// with. Kept in <agent>/globalcfg/whitelist.json (the agent directory being
// two levels above CDirCom::currentAppPath()), re-read when another process
// changed it, and replaced atomically and durably on every change, so that
// an entry that was acknowledged survives a crash or power cut.
//
// Paths are compared exactly, as bytes. The list always exists:
// CSingleton<CWhiteList>::GetInstance() is never null while the library is
// loaded.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/common/common_export.h"
#include "platform/common/singleton.h"

class CWhiteList;
extern template class MODULECOMMON_API CSingleton<CWhiteList>;

// Codes that AddPath and RemovePath put into their `err`.
enum emWhiteListError {
  emWhiteListOk = 0,
  emWhiteListEmptyPath = 1,    // no path given
  emWhiteListNotListed = 2,    // RemovePath of a path that is not listed
  emWhiteListReadFailed = 3,   // the list file exists but cannot be read or parsed
  emWhiteListWriteFailed = 4,  // the new list could not be stored durably
};

class MODULECOMMON_API CWhiteList : public CSingleton<CWhiteList> {
  friend class CSingleton<CWhiteList>;

 public:
  ~CWhiteList() override;

  // Adds the path, or replaces the checksum of a listed one.
  bool AddPath(const std::string& path, const std::string& md5, int* err);
  bool RemovePath(const std::string& path, int* err);
  // Several changes in one rewrite of the list: every path of `listed` is
  // listed with its checksum, every path of `dropped` that is listed is
  // dropped. All or nothing; a path that is already as asked costs nothing.
  bool ChangePaths(const std::map<std::string, std::string>& listed, const std::vector<std::string>& dropped,
                   int* err);
  bool IsPathInWhiteList(const std::string& path, const std::string& md5);
  bool GetWhitePathMd5(const std::string& path, std::string& md5);

  // The file that holds the list.
  static std::string ListFilePath();

 private:
  CWhiteList();
  bool Load(int& err);
  bool Store(const std::map<std::string, std::string>& entries, int& err);

  std::map<std::string, std::string> m_mapEntries;  // path -> checksum
  std::string m_strLoadedFrom;
  std::int64_t m_nLoadedSize;
  std::int64_t m_nLoadedTime;
};
