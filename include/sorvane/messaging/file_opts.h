// Handler of the management console's file operations: quarantine, restore,
// white list add and remove, restore by time. Created and removed through
// its singleton by the host; only the singleton may destroy it. Init fills
// the dispatch table; every operation that runs is answered with exactly
// one T_MSG_FILEOPT_RSP before OnMsg returns.
#pragma once

#include <map>
#include <string>

#include <rapidjson/fwd.h>

#include "platform/common/singleton.h"
#include "platform/export.h"

class CFileOpts;
extern template class SORVANE_API CSingleton<CFileOpts>;

class SORVANE_API CFileOpts : public CSingleton<CFileOpts> {
  friend class CSingleton<CFileOpts>;

 public:
  // (operation name, cmd_idx, view_type, view_param)
  typedef bool (CFileOpts::*FileOptHandler)(const std::string&, const std::string&, const std::string&,
                                            const std::string&);

  bool Init();
  void Uninit();

  // False when the message is rejected or names no known operation
  // (nothing runs, nothing is sent); otherwise the operation's result.
  bool OnMsg(const std::string& type, const rapidjson::Document& doc);

 private:
  CFileOpts();
  ~CFileOpts() override;

  bool OnFileOpt_Quara(const std::string& opt, const std::string& cmd_idx, const std::string& path,
                       const std::string& checksum);
  bool OnFileOpt_Restore(const std::string& opt, const std::string& cmd_idx, const std::string& path,
                         const std::string& checksum);
  bool OnFileOpt_AddWhiteList(const std::string& opt, const std::string& cmd_idx, const std::string& path,
                              const std::string& checksum);
  bool OnFileOpt_RemoveWhiteList(const std::string& opt, const std::string& cmd_idx, const std::string& path,
                                 const std::string& checksum);
  bool OnFileOpt_RestoreByTime(const std::string& opt, const std::string& cmd_idx, const std::string& view_type,
                               const std::string& view_param);

  // One attempt for one form of the path; `result` becomes 1 on success
  // and is left alone otherwise.
  bool OnFileOpt_Quara_Pri(const std::string& opt, const std::string& cmd_idx, const std::string& path,
                           const std::string& checksum, int& result, std::string& text);
  // The same for a restore: 1 on success, 0 on a failure (`failed` then
  // set), and 2 when no record was found unless an attempt failed before.
  bool OnFileOpt_Restore_Pri(const std::string& opt, const std::string& cmd_idx, const std::string& path,
                             const std::string& checksum, int& result, std::string& text, bool& failed);

  // Sends the reply and writes the closing log line.
  void OnOptFinish(const std::string& opt, const std::string& cmd_idx, const std::string& path,
                   const std::string& checksum, int result, const std::string& text);
  // The same for a white-list operation: a failure reports its error code.
  void OnOptFinish(const std::string& opt, const std::string& cmd_idx, const std::string& path,
                   const std::string& checksum, int result, int error);

  std::map<std::string, FileOptHandler> m_mapOptHandlers;
};
