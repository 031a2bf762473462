// What an agent does with nats.c, plainly: bind to its consumer, fetch,
// read a command's headers. For tests of what the broker lets through.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <nats/nats.h>

#include "fleet/support/nats_client.h"
#include "wire/signature.h"

namespace svtest::fleet {

struct SubscriptionFree {
  void operator()(natsSubscription* s) const { natsSubscription_Destroy(s); }
};
using SubscriptionPtr = std::unique_ptr<natsSubscription, SubscriptionFree>;
struct MsgFree {
  void operator()(natsMsg* m) const { natsMsg_Destroy(m); }
};
using MsgPtr = std::unique_ptr<natsMsg, MsgFree>;

// Binds to the durable pull consumer of `consumer_agent` (made by the
// management). Null, with `error` set, when refused.
SubscriptionPtr BindAgentConsumer(NatsClient& client, const std::string& consumer_agent, std::string* error);
// Up to `batch` messages, waiting at most `timeout_ms`.
std::vector<MsgPtr> Fetch(natsSubscription* sub, int batch, int64_t timeout_ms);

std::string Header(natsMsg* msg, std::string_view key);
std::string Body(natsMsg* msg);
sorvane::fleet::wire::CommandHeaders CommandHeadersOf(natsMsg* msg);

}  // namespace svtest::fleet
