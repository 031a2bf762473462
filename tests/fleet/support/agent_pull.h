// What an agent does with nats.c, plainly: bind to its consumer, fetch,
// read a command's headers. For tests of what the broker lets through.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nats/nats.h>

#include "fleet/support/nats_client.h"
#include "nats_handles.h"
#include "wire/signature.h"

namespace svtest::fleet {

using sorvane::fleet::Body;
using sorvane::fleet::Header;
using sorvane::fleet::MsgPtr;
using sorvane::fleet::SubscriptionPtr;

// Binds to the durable pull consumer of `consumer_agent` (made by the
// management). Null, with `error` set, when refused.
SubscriptionPtr BindAgentConsumer(NatsClient& client, const std::string& consumer_agent, std::string* error);
// Up to `batch` messages, waiting at most `timeout_ms`.
std::vector<MsgPtr> Fetch(natsSubscription* sub, int batch, int64_t timeout_ms);

sorvane::fleet::wire::CommandHeaders CommandHeadersOf(natsMsg* msg);
// The management's key as the agent's own agent.conf gives it.
std::optional<sorvane::fleet::wire::CommandVerifier> ManagementKeyOf(const std::string& fleet_dir,
                                                                     const std::string& agent);

}  // namespace svtest::fleet
