#include "host/agent/fleet_agent.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include <rapidjson/document.h>

#include "host/json_input.h"
#include "host/message_types.h"
#include "host/module_session.h"
#include "host/rejection.h"
#include "host/serve.h"
#include "messaging/server_batch.h"
#include "platform/oru/log_message.h"
#include "wire/names.h"

namespace svhost {

namespace wire = sorvane::fleet::wire;

namespace {

const char kLogSource[] = "FleetAgent";
// How long one fetch waits for the first command: the longest a SIGTERM
// waits while nothing comes.
const std::int64_t kFetchWaitMs = 1000;
// Between attempts to bind while the servers or the consumer are not there.
const auto kBindPause = std::chrono::milliseconds(500);

using Headers = std::vector<std::pair<std::string, std::string>>;

}  // namespace

void SayAgentState(const std::string& text) {
  oru::CLogMessage::GetInstance()->log(oru::OruLogInfo, kLogSource, __LINE__, "agent: %s", text.c_str());
  std::fprintf(stderr, "sorvane-host: agent: %s\n", text.c_str());
}

struct FleetAgent::Fetched {
  FetchedMsg* msg = nullptr;
  std::string key;  // what its replies are known by
  std::unique_ptr<rapidjson::Document> doc;
};

FleetAgent::FleetAgent(const ModuleSession& session, wire::AgentConf conf, wire::CommandVerifier verifier,
                       NatsLink& link)
    : m_session(session),
      m_conf(std::move(conf)),
      m_verifier(std::move(verifier)),
      m_link(link),
      m_replySubject(wire::ReplySubject(m_conf.id)) {}

void FleetAgent::Run(const std::atomic<bool>& stop) {
  std::string lastProblem;
  std::vector<FetchedMsg> msgs;
  while (!stop.load()) {
    if (!m_link.Bound()) {
      const sorvane::fleet::Status bound = m_link.Bind();
      if (!bound.ok()) {
        // Said once until it changes: the loop tries twice a second.
        if (bound.error() != lastProblem) SayAgentState(bound.error() + "; trying again");
        lastProblem = bound.error();
        std::this_thread::sleep_for(kBindPause);
        continue;
      }
      SayAgentState("bound to consumer " + wire::ConsumerName(m_conf.id));
      lastProblem.clear();
    }
    const sorvane::fleet::Status fetched = m_link.Fetch(static_cast<int>(kServeRunLimit), kFetchWaitMs, msgs);
    if (!fetched.ok()) {
      if (fetched.error() != lastProblem) SayAgentState(fetched.error());
      lastProblem = fetched.error();
      std::this_thread::sleep_for(kBindPause);
      continue;
    }
    lastProblem.clear();
    if (msgs.empty()) continue;
    SayAgentState("fetched " + std::to_string(msgs.size()));
    HandleGroup(msgs);
    msgs.clear();
  }
}

void FleetAgent::HandleGroup(std::vector<FetchedMsg>& msgs) {
  std::vector<Fetched> group;
  std::vector<sv_messaging::ServerMsg> served;
  for (FetchedMsg& m : msgs) {
    const std::uint64_t streamSeq = m.StreamSeq();
    const wire::CommandHeaders headers{m.Header(wire::kHeaderMsgId.data()), m.Header(wire::kHeaderAgent.data()),
                                       m.Header(wire::kHeaderSeq.data()), m.Header(wire::kHeaderSignature.data())};
    const std::string body = m.Body();
    // Until it is checked, a command's own id may be another agent's: its
    // refusal is known by its place in the stream.
    const std::string streamKey = wire::StreamSeqCommandKey(streamSeq);
    const sorvane::fleet::Result<wire::MessageId> checked = wire::CheckCommand(m_verifier, m_conf.id, headers, body);
    if (!checked.ok()) {
      Refuse(m, streamKey, checked.error() + " (message id '" + headers.msg_id + "')");
      continue;
    }
    Fetched f;
    f.msg = &m;
    f.key = headers.msg_id;
    f.doc = std::make_unique<rapidjson::Document>();
    std::string error;
    if (!ParseJson(body, *f.doc, error) || !f.doc->IsObject()) {
      Refuse(m, f.key, "the body is not a JSON object" + (error.empty() ? std::string() : ": " + error));
      continue;
    }
    group.push_back(std::move(f));
  }
  for (const Fetched& f : group) {
    FleetTag tag;
    tag.seq = static_cast<std::int64_t>(f.msg->StreamSeq());
    tag.msgid = f.key;
    served.push_back({kServerType, f.doc.get(), tag});
  }
  std::vector<sv_messaging::FleetAnswer> answers;
  const std::vector<bool> taken = sv_messaging::OnServerMsgs(m_session.Server(), served, answers);
  std::vector<std::string> acked;
  for (std::size_t i = 0; i < group.size(); ++i) {
    const Fetched& f = group[i];
    if (!taken[i]) {
      Refuse(*f.msg, f.key, "the server command handler rejected the message: " + WhyServerRejected(*f.doc));
      continue;
    }
    if (!answers[i].settled) {
      // Neither acknowledged nor answered: it comes again once its
      // acknowledgement time is past, and is then answered from the store.
      SayAgentState("command " + f.key + " not settled in the store; left to come again");
      continue;
    }
    Headers replies;
    for (const sv_messaging::SentReply& r : answers[i].replies) replies.emplace_back(r.type, r.body);
    if (answers[i].repeat) SayAgentState("command " + f.key + " came again: answered from the store");
    if (PublishReplies(f.key, replies) && Ack(*f.msg, f.key)) acked.push_back(f.key);
  }
  if (!sv_messaging::FleetCommandsAcked(acked)) SayAgentState("acknowledgements not noted in the store");
}

void FleetAgent::Refuse(const FetchedMsg& msg, const std::string& key, const std::string& why) {
  SayAgentState("refused " + key + ": " + why);
  if (PublishReplies(key, {{std::string(wire::kRefusedType), why}})) Ack(msg, key);
}

bool FleetAgent::PublishReplies(const std::string& key, const Headers& replies) {
  for (std::size_t k = 0; k < replies.size(); ++k) {
    const sorvane::fleet::Status published =
        m_link.Publish(m_replySubject, replies[k].second,
                       {{std::string(wire::kHeaderMsgId), wire::ReplyMessageId(key, k)},
                        {std::string(wire::kHeaderCommand), key},
                        {std::string(wire::kHeaderType), replies[k].first}});
    if (!published.ok()) {
      // Not acknowledged: the command comes again and its replies go
      // under the same ids, which the stream takes once.
      SayAgentState(published.error() + "; command " + key + " left to come again");
      return false;
    }
  }
  return true;
}

bool FleetAgent::Ack(const FetchedMsg& msg, const std::string& key) {
  const sorvane::fleet::Status acked = m_link.AckSync(msg);
  if (!acked.ok()) SayAgentState(acked.error() + " for " + key);
  return acked.ok();
}

}  // namespace svhost
