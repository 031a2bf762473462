// The agent's network module, reduced to what the quarantine module needs:
// a shared interface that delivers one message (type and JSON body).
//
// SendMsg copies what it needs before it returns. The message goes to the
// sink that the host installed (the host program prints it, tests record
// it); with no sink installed it is written to the log.
#pragma once

#include <string>

#include "platform/export.h"

class VESTRANETWORK_API INetWorkInterface {
 public:
  virtual ~INetWorkInterface();
  virtual bool SendMsg(const std::string& type, const std::string& body, const std::string& dest, int priority,
                       int flags) = 0;
};

// Receives every message sent; `ctx` is handed back unchanged. The texts are
// valid only during the call.
using NetWorkSink = void (*)(void* ctx, const std::string& type, const std::string& body, const std::string& dest,
                             int priority, int flags);

VESTRANETWORK_API INetWorkInterface* GetNetWorkInstance();
// Installs (or, with null, removes) the sink.
VESTRANETWORK_API void SetNetWorkSink(NetWorkSink sink, void* ctx);
