/*
 * Carries out an agent's side of the exchange for the tests: BindAgentConsumer yields the
 * subscription that Fetch pulls from, and CommandHeadersOf and ManagementKeyOf supply what
 * CheckCommand needs to verify a message. Nothing here acknowledges, so fetched commands stay
 * unacknowledged until the test does so.
 */
#include "fleet/support/agent_pull.h"

#include "wire/conf.h"
#include "wire/layout.h"
#include "wire/names.h"

namespace svtest::fleet {

namespace w = sorvane::fleet::wire;

SubscriptionPtr BindAgentConsumer(NatsClient& client, const std::string& consumer_agent, std::string* error) {
  const std::string stream(w::kCommandStream);
  const std::string consumer = w::ConsumerName(consumer_agent);
  const std::string subject = w::CommandSubject(consumer_agent);
  jsSubOptions so;
  jsSubOptions_Init(&so);
  // `so` keeps bare pointers, so the strings are named locals that outlive the subscribe call.
  // Naming both stream and consumer binds to the existing consumer instead of creating one.
  so.Stream = stream.c_str();
  so.Consumer = consumer.c_str();
  natsSubscription* sub = nullptr;
  jsErrCode code = static_cast<jsErrCode>(0);
  natsStatus s = js_PullSubscribe(&sub, client.js(), subject.c_str(), consumer.c_str(), nullptr, &so, &code);
  if (s != NATS_OK) {
    if (error != nullptr) *error = NatsText(s) + " [" + std::to_string(static_cast<int>(code)) + "]";
    natsSubscription_Destroy(sub);
    return nullptr;
  }
  return SubscriptionPtr(sub);
}

std::vector<MsgPtr> Fetch(natsSubscription* sub, int batch, int64_t timeout_ms) {
  natsMsgList list{};
  jsErrCode code = static_cast<jsErrCode>(0);
  std::vector<MsgPtr> msgs;
  // A timeout or a refusal gives an empty vector, and the status is not passed on.
  if (natsSubscription_Fetch(&list, sub, batch, timeout_ms, &code) == NATS_OK) {
    for (int i = 0; i < list.Count; ++i) {
      msgs.emplace_back(list.Msgs[i]);
      // The handle now owns the message; clearing the slot keeps natsMsgList_Destroy from freeing
      // it a second time.
      list.Msgs[i] = nullptr;
    }
  }
  natsMsgList_Destroy(&list);
  return msgs;
}

std::optional<w::CommandVerifier> ManagementKeyOf(const std::string& fleet_dir, const std::string& agent) {
  auto conf = w::ReadAgentConf(w::PathJoin(w::AgentDir(fleet_dir, agent), w::kAgentConfFile));
  if (!conf) return std::nullopt;
  auto key = w::CommandVerifier::FromBase64(conf->management_key);
  if (!key) return std::nullopt;
  return std::move(key).value();
}

w::CommandHeaders CommandHeadersOf(natsMsg* msg) {
  return w::CommandHeaders{Header(msg, w::kHeaderMsgId), Header(msg, w::kHeaderAgent), Header(msg, w::kHeaderSeq),
                           Header(msg, w::kHeaderSignature)};
}

}  // namespace svtest::fleet
