/*
 * Passes messages to one callback shared by all users of the library. SetNetWorkSink installs it
 * with its context, and SendMsg calls it on the sender's own thread; until one is set, messages
 * are only logged and refused.
 */
#include "platform/network/network.h"

#include <mutex>

#include "platform/oru/log_message.h"

INetWorkInterface::~INetWorkInterface() = default;

namespace {

class CNetWork final : public INetWorkInterface {
 public:
  bool SendMsg(const std::string& type, const std::string& body, const std::string& dest, int priority,
               int flags) override {
    NetWorkSink sink = nullptr;
    void* ctx = nullptr;
    {
      // Function and context are copied as a pair under the lock and called after it is released,
      // so a sink may itself send or set a sink without deadlock. A replaced sink can thus still
      // be running, and its context must outlive such calls.
      std::lock_guard<std::mutex> lock(m_mutex);
      sink = m_sink;
      ctx = m_ctx;
    }
    if (sink == nullptr) {
      oru::CLogMessage::GetInstance()->log(oru::OruLogInfo, "vestraNetWork", __LINE__, "no sink, message %s: %s",
                                           type.c_str(), body.c_str());
      return false;
    }
    sink(ctx, type, body, dest, priority, flags);
    return true;
  }

  void SetSink(NetWorkSink sink, void* ctx) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_sink = sink;
    m_ctx = ctx;
  }

 private:
  std::mutex m_mutex;
  NetWorkSink m_sink = nullptr;
  void* m_ctx = nullptr;
};

CNetWork& Instance() {
  static CNetWork instance;
  return instance;
}

}  // namespace

INetWorkInterface* GetNetWorkInstance() { return &Instance(); }

void SetNetWorkSink(NetWorkSink sink, void* ctx) { Instance().SetSink(sink, ctx); }
