// Handler of the management server's commands ("quara_file" and
// "restore_file"). Created and removed through its singleton by the host,
// after CSorvane::Init has set up the store. Every command is answered with
// T_MSG_CMD_RSP before OnMsg returns; a successful quarantine is followed
// by a T_MSG_WARN warning.
#pragma once

#include <string>

#include <rapidjson/fwd.h>

#include "platform/common/singleton.h"
#include "platform/export.h"

class CCmdQuara;
extern template class SORVANE_API CSingleton<CCmdQuara>;

class SORVANE_API CCmdQuara : public CSingleton<CCmdQuara> {
  friend class CSingleton<CCmdQuara>;

 public:
  ~CCmdQuara() override;

  bool Init();
  void Uninit();

  // True when the command was recognised and executed, whatever its
  // outcome; false when the message was rejected (nothing executed, logged
  // or sent). The message type is not examined.
  bool OnMsg(const std::string& type, const rapidjson::Document& doc);

 private:
  CCmdQuara();

  void DoQuaraFile(const std::string& cmd_idx, const std::string& path, const std::string& checksum);
  void DoRestoreFile(const std::string& cmd_idx, const std::string& path, const std::string& checksum);
};
