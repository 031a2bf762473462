// nats.c's objects owned by unique_ptr, and a message's header read, for
// every user of the client library in the fleet (the tests' too).
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <nats/nats.h>

namespace sorvane::fleet {

template <class T, void (*Destroy)(T*)>
struct NatsFree {
  void operator()(T* p) const { Destroy(p); }
};
template <class T, void (*Destroy)(T*)>
using NatsPtr = std::unique_ptr<T, NatsFree<T, Destroy>>;

using MsgPtr = NatsPtr<natsMsg, natsMsg_Destroy>;
using SubscriptionPtr = NatsPtr<natsSubscription, natsSubscription_Destroy>;
using StreamInfoPtr = NatsPtr<jsStreamInfo, jsStreamInfo_Destroy>;
using ConsumerInfoPtr = NatsPtr<jsConsumerInfo, jsConsumerInfo_Destroy>;
using PubAckPtr = NatsPtr<jsPubAck, jsPubAck_Destroy>;
using MetaDataPtr = NatsPtr<jsMsgMetaData, jsMsgMetaData_Destroy>;
using OptionsPtr = NatsPtr<natsOptions, natsOptions_Destroy>;

// The header's value, empty when it is absent.
inline std::string Header(natsMsg* msg, std::string_view key) {
  const char* value = nullptr;
  if (natsMsgHeader_Get(msg, std::string(key).c_str(), &value) != NATS_OK || value == nullptr) return {};
  return value;
}

inline std::string_view Body(natsMsg* msg) {
  return std::string_view(natsMsg_GetData(msg), static_cast<std::size_t>(natsMsg_GetDataLength(msg)));
}

}  // namespace sorvane::fleet
