// The module's three outgoing messages. Each protocol object holds one
// message and turns it into the pair that the network module delivers: the
// message type and a compact JSON body. Members are written in wire order,
// which is not always the order of the fields.
//
// Strings are copied byte for byte: paths and texts are in the system code
// page and reach the body unconverted, so a body may carry non-UTF-8 bytes.
#pragma once

#include <string>

#include "platform/export.h"

// Reply to a server command: T_MSG_CMD_RSP {"cmd_idx","iresult","sresult"}.
class SORVANE_API CCmdRspProtocol final {
 public:
  CCmdRspProtocol();
  // Sets `type` always; sets `body` only when the body could be written.
  virtual bool Serialize(std::string& type, std::string& body);

  int m_nResult;
  std::string m_strResult;
  std::string m_strCmdIdx;
};

// Warning that a web shell was taken out of service:
// T_MSG_WARN {"warn_type":"DEL_WEB_SHELL","warn_level":7,"warn_path","warn_md5"},
// and "warn_detail" after them when something of the file remains (other
// names, frozen; a name that could not be removed).
class SORVANE_API CFileDelProtocol final {
 public:
  CFileDelProtocol();
  virtual bool Serialize(std::string& type, std::string& body);

  std::string m_strPath;
  std::string m_strMd5;
  std::string m_strDetail;
};

// Reply to a console file operation: T_MSG_FILEOPT_RSP
// {"cmd_idx","file_opt","checksum","filepath","iresult","sresult"}.
class SORVANE_API CFileOptProtocol final {
 public:
  CFileOptProtocol();
  virtual bool Serialize(std::string& type, std::string& body);

  std::string m_strFilePath;
  std::string m_strChecksum;
  std::string m_strFileOpt;
  std::string m_strCmdIdx;
  std::string m_strResult;
  int m_nResult;
};

// Serialise one message and hand it to GetNetWorkInstance()->SendMsg(type,
// body, "", 2, 0). A message that cannot be written, or a missing network
// object, costs the message and nothing else: no log, no retry.
SORVANE_API void SendCmdRsp(const std::string& cmd_idx, int iresult, const std::string& sresult);
SORVANE_API void SendDelWebShellWarn(const std::string& path, const std::string& md5,
                                     const std::string& detail = std::string());
SORVANE_API void SendFileOptRsp(const std::string& file_opt, const std::string& cmd_idx, const std::string& filepath,
                                const std::string& checksum, int iresult, const std::string& sresult);
