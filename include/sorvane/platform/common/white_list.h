// The agent's path white list: paths with the checksum they were allowed
// with. Kept in an SQLite database of its own, <agent>/globalcfg/whitelist.db
// (the agent directory being two levels above CDirCom::currentAppPath()),
// one row per path: a change is one transaction, durable when it is
// acknowledged (write-ahead log, synchronous=FULL), and costs the same
// however long the list is; SQLite's locks keep two processes of one agent
// from losing each other's changes. The list file of earlier builds,
// whitelist.json, is taken over the first time the database is made and
// then renamed whitelist.json.imported. A list that cannot be read, old
// file or database, answers emWhiteListReadFailed and is never replaced.
//
// Paths are compared exactly, as bytes. The list always exists:
// CSingleton<CWhiteList>::GetInstance() is never null while the library is
// loaded.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/common/singleton.h"
#include "platform/export.h"

class CWhiteList;
extern template class MODULECOMMON_API CSingleton<CWhiteList>;

namespace sv_common {
class WhiteListDb;
}

// Codes that AddPath, RemovePath and ChangePaths put into their `err`.
enum emWhiteListError {
  emWhiteListOk = 0,
  emWhiteListEmptyPath = 1,    // no path given
  emWhiteListNotListed = 2,    // RemovePath of a path that is not listed
  emWhiteListReadFailed = 3,   // the list (or the old list file) exists but cannot be read
  emWhiteListWriteFailed = 4,  // the change could not be stored durably
};

class MODULECOMMON_API CWhiteList : public CSingleton<CWhiteList> {
  friend class CSingleton<CWhiteList>;

 public:
  ~CWhiteList() override;

  // Adds the path, or replaces the checksum of a listed one.
  bool AddPath(const std::string& path, const std::string& md5, int* err);
  bool RemovePath(const std::string& path, int* err);
  // Several changes in one transaction: every path of `listed` is listed
  // with its checksum, every path of `dropped` that is listed is dropped.
  // All or nothing; when every path is already as asked nothing is written.
  bool ChangePaths(const std::map<std::string, std::string>& listed, const std::vector<std::string>& dropped, int* err);
  bool IsPathInWhiteList(const std::string& path, const std::string& md5);
  bool GetWhitePathMd5(const std::string& path, std::string& md5);
  // The listed ones of `paths`, with their checksums, read together; false,
  // and none, when the list cannot be read.
  bool GetWhitePathsMd5(const std::vector<std::string>& paths, std::map<std::string, std::string>& md5s);

  // The database that holds the list.
  static std::string ListFilePath();

 private:
  CWhiteList();
  // The course of every change; `mustBeListed` refuses one whose dropped
  // paths are not all listed (RemovePath's emWhiteListNotListed).
  int Change(const std::map<std::string, std::string>& listed, const std::vector<std::string>& dropped,
             bool mustBeListed);
  bool Look(const std::string& path, bool& listed, std::string& md5);

  std::unique_ptr<sv_common::WhiteListDb> m_pStore;
};
