#include "messaging/msg_protocol.h"

#include <limits>
#include <stdexcept>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "messaging/reply_capture.h"
#include "platform/network/network.h"

namespace {

const char kCmdRspType[] = "T_MSG_CMD_RSP";
const char kWarnType[] = "T_MSG_WARN";
const char kFileOptRspType[] = "T_MSG_FILEOPT_RSP";
const char kDelWebShell[] = "DEL_WEB_SHELL";
const int kWarnLevel = 7;

// What SendMsg is always given besides the message.
const int kSendPriority = 2;
const int kSendFlags = 0;

// One JSON object built member by member. Text values are copied into the
// document (with their length, so an embedded NUL survives); names are
// constants and only referenced.
class CBodyBuilder {
 public:
  CBodyBuilder() { m_doc.SetObject(); }

  void Text(const char* name, const std::string& value) {
    // A longer text would be cut short by RapidJSON's 32-bit lengths.
    if (value.size() > std::numeric_limits<rapidjson::SizeType>::max()) throw std::length_error(name);
    m_doc.AddMember(
        rapidjson::StringRef(name),
        rapidjson::Value(value.data(), static_cast<rapidjson::SizeType>(value.size()), m_doc.GetAllocator()),
        m_doc.GetAllocator());
  }
  void Constant(const char* name, const char* value) {
    m_doc.AddMember(rapidjson::StringRef(name), rapidjson::StringRef(value), m_doc.GetAllocator());
  }
  void Number(const char* name, int value) {
    m_doc.AddMember(rapidjson::StringRef(name), rapidjson::Value(value), m_doc.GetAllocator());
  }

  // The compact text, into `body` only when the writer finished.
  bool Write(std::string& body) const {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    if (!m_doc.Accept(writer)) return false;
    body.assign(buffer.GetString(), buffer.GetSize());
    return true;
  }

 private:
  rapidjson::Document m_doc;
};

// The type is set first and always; the body only when it was written
// whole. Allocation failures surface as exceptions from the standard
// library; they end here as a message that is not written.
template <class Build>
bool SerializeMessage(const char* messageType, std::string& type, std::string& body, Build build) {
  try {
    type = messageType;
    CBodyBuilder builder;
    build(builder);
    return builder.Write(body);
  } catch (...) {
    return false;
  }
}

template <class Protocol>
void Send(Protocol& protocol) {
  try {
    std::string type;
    std::string body;
    if (!protocol.Serialize(type, body)) return;
    sv_messaging::ReplyCapture::Note(type, body);
    INetWorkInterface* network = GetNetWorkInstance();
    if (network == nullptr) return;
    const std::string dest;
    network->SendMsg(type, body, dest, kSendPriority, kSendFlags);
  } catch (...) {
    // A message that cannot be handed over is lost, as any delivery error.
  }
}

}  // namespace

CCmdRspProtocol::CCmdRspProtocol() : m_nResult(0) {}

bool CCmdRspProtocol::Serialize(std::string& type, std::string& body) {
  return SerializeMessage(kCmdRspType, type, body, [this](CBodyBuilder& b) {
    b.Text("cmd_idx", m_strCmdIdx);
    b.Number("iresult", m_nResult);
    b.Text("sresult", m_strResult);
  });
}

CFileDelProtocol::CFileDelProtocol() = default;

bool CFileDelProtocol::Serialize(std::string& type, std::string& body) {
  return SerializeMessage(kWarnType, type, body, [this](CBodyBuilder& b) {
    b.Constant("warn_type", kDelWebShell);
    b.Number("warn_level", kWarnLevel);
    b.Text("warn_path", m_strPath);
    b.Text("warn_md5", m_strMd5);
    if (!m_strDetail.empty()) b.Text("warn_detail", m_strDetail);
  });
}

CFileOptProtocol::CFileOptProtocol() : m_nResult(0) {}

bool CFileOptProtocol::Serialize(std::string& type, std::string& body) {
  return SerializeMessage(kFileOptRspType, type, body, [this](CBodyBuilder& b) {
    b.Text("cmd_idx", m_strCmdIdx);
    b.Text("file_opt", m_strFileOpt);
    b.Text("checksum", m_strChecksum);
    b.Text("filepath", m_strFilePath);
    b.Number("iresult", m_nResult);
    b.Text("sresult", m_strResult);
  });
}

void SendCmdRsp(const std::string& cmd_idx, int iresult, const std::string& sresult) {
  try {
    CCmdRspProtocol protocol;
    protocol.m_strCmdIdx = cmd_idx;
    protocol.m_nResult = iresult;
    protocol.m_strResult = sresult;
    Send(protocol);
  } catch (...) {
  }
}

void SendDelWebShellWarn(const std::string& path, const std::string& md5, const std::string& detail) {
  try {
    CFileDelProtocol protocol;
    protocol.m_strPath = path;
    protocol.m_strMd5 = md5;
    protocol.m_strDetail = detail;
    Send(protocol);
  } catch (...) {
  }
}

void SendFileOptRsp(const std::string& file_opt, const std::string& cmd_idx, const std::string& filepath,
                    const std::string& checksum, int iresult, const std::string& sresult) {
  try {
    CFileOptProtocol protocol;
    protocol.m_strFileOpt = file_opt;
    protocol.m_strCmdIdx = cmd_idx;
    protocol.m_strFilePath = filepath;
    protocol.m_strChecksum = checksum;
    protocol.m_nResult = iresult;
    protocol.m_strResult = sresult;
    Send(protocol);
  } catch (...) {
  }
}
