#include "host/agent/fleet_agent.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <system_error>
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
// While a group's replies are on their way, a fetch takes only what is
// waiting already.
const std::int64_t kFetchWaitInFlightMs = 0;
// The acknowledgements are noted in the store (for its housekeeping only)
// when the agent is idle, or after this many: not in every group's time.
const std::size_t kAckedNoteLimit = 4096;
// Between attempts to bind while the servers or the consumer are not there.
const auto kBindPause = std::chrono::milliseconds(500);
// Commands checked at once, at most.
const std::size_t kMaxCheckThreads = 8;

// Runs `work(i)` for every i below `count`, on as many threads as help:
// one for every 16 items, up to the machine's cores and kMaxCheckThreads.
// The calling thread is one of them; a thread that cannot be started
// leaves its share to the others.
void ForEachAtOnce(std::size_t count, const std::function<void(std::size_t)>& work) {
  const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t threads = std::min({kMaxCheckThreads, cores, (count + 15) / 16});
  std::atomic<std::size_t> next{0};
  const auto run = [&] {
    for (std::size_t i = next++; i < count; i = next++) work(i);
  };
  std::vector<std::thread> helpers;
  for (std::size_t t = 1; t < threads; ++t) {
    try {
      helpers.emplace_back(run);
    } catch (const std::system_error&) {
      break;
    }
  }
  run();
  for (std::thread& t : helpers) t.join();
}

// Work on a thread of its own, done by Join at the latest (there, when no
// thread can be started).
class Beside {
 public:
  explicit Beside(std::function<void()> work) : m_work(std::move(work)) {
    try {
      m_thread = std::thread(m_work);
    } catch (const std::system_error&) {
    }
  }
  ~Beside() { Join(); }
  Beside(const Beside&) = delete;
  Beside& operator=(const Beside&) = delete;

  void Join() {
    if (m_thread.joinable()) {
      m_thread.join();
    } else if (m_work) {
      m_work();
    }
    m_work = nullptr;
  }

 private:
  std::function<void()> m_work;
  std::thread m_thread;
};

}  // namespace

void SayAgentState(const std::string& text) {
  oru::CLogMessage::GetInstance()->log(oru::OruLogInfo, kLogSource, __LINE__, "agent: %s", text.c_str());
  std::fprintf(stderr, "sorvane-host: agent: %s\n", text.c_str());
}

struct FleetAgent::Answer {
  const FetchedMsg* msg;
  std::string key;                                           // what its replies are known by
  std::vector<std::pair<std::string, std::string>> replies;  // type, body
  bool stored;                                               // it has an entry in the store
};

struct FleetAgent::InFlight {
  std::vector<FetchedMsg> msgs;
  std::vector<Answer> answered;
  std::vector<NatsLink::Outgoing> outgoing;
  std::vector<std::size_t> owner;  // the answer each reply belongs to
  // The publishing, while the next group is applied; last, so that it
  // ends before what it reads goes.
  std::unique_ptr<Beside> publishing;
};

namespace {

// A command as read from its message, and what its check found.
struct Received {
  sorvane::fleet::wire::CommandHeaders headers;
  std::string body;
  sorvane::fleet::Result<sorvane::fleet::wire::MessageId> checked = sorvane::fleet::Error{"not checked"};
  std::unique_ptr<rapidjson::Document> doc;
  bool parsed = false;
  std::string parseError;
};

// Each command is read here, then checked and parsed apart from the
// others, several at once: an Ed25519 verification takes about as long as
// the quarantine it allows.
std::vector<Received> ReadAndCheck(std::vector<FetchedMsg>& msgs, const wire::CommandVerifier& verifier,
                                   const std::string& agentId) {
  std::vector<Received> received(msgs.size());
  for (std::size_t i = 0; i < msgs.size(); ++i) {
    FetchedMsg& m = msgs[i];
    received[i].headers = {m.Header(wire::kHeaderMsgId.data()), m.Header(wire::kHeaderAgent.data()),
                           m.Header(wire::kHeaderSeq.data()), m.Header(wire::kHeaderSignature.data())};
    received[i].body = m.Body();
  }
  ForEachAtOnce(received.size(), [&](std::size_t i) {
    Received& r = received[i];
    r.checked = wire::CheckCommand(verifier, agentId, r.headers, r.body);
    if (!r.checked.ok()) return;
    r.doc = std::make_unique<rapidjson::Document>();
    r.parsed = ParseJson(r.body, *r.doc, r.parseError) && r.doc->IsObject();
  });
  return received;
}

}  // namespace

struct FleetAgent::Group {
  std::vector<FetchedMsg> msgs;
  std::vector<Received> received;  // each one's check, in the same order
};

struct FleetAgent::Fetched {
  FetchedMsg* msg = nullptr;
  std::string key;  // what its replies are known by
  std::unique_ptr<rapidjson::Document> doc;
};

FleetAgent::FleetAgent(const ModuleSession& session, wire::AgentConf conf, wire::CommandVerifier verifier,
                       wire::ReplyIdKey replyIds, NatsLink& link)
    : m_session(session),
      m_conf(std::move(conf)),
      m_verifier(std::move(verifier)),
      m_replyIds(std::move(replyIds)),
      m_link(link),
      m_replySubject(wire::ReplySubject(m_conf.id)) {}

void FleetAgent::Run(const std::atomic<bool>& stop) {
  std::string lastProblem;
  Group group;  // fetched and checked while the last one was applied
  std::unique_ptr<InFlight> flight;
  while (!stop.load()) {
    if (!group.msgs.empty()) {
      Take(group, flight, true);
      continue;
    }
    if (!m_link.Bound() && !Bind(lastProblem)) continue;
    // With replies on their way, only what is waiting already is taken.
    const sorvane::fleet::Status fetched =
        m_link.Fetch(static_cast<int>(kServeRunLimit), flight ? kFetchWaitInFlightMs : kFetchWaitMs, group.msgs);
    if ((!fetched.ok() || group.msgs.empty()) && flight) {
      Finish(*flight);
      flight.reset();
    }
    if (!fetched.ok()) {
      if (fetched.error() != lastProblem) SayAgentState(fetched.error());
      lastProblem = fetched.error();
      std::this_thread::sleep_for(kBindPause);
      continue;
    }
    lastProblem.clear();
    if (group.msgs.empty()) {
      CollectAcks();
      NoteAcked();
      continue;
    }
    group.received = ReadAndCheck(group.msgs, m_verifier, m_conf.id);
    Take(group, flight, true);
  }
  // A group fetched already is finished first.
  if (!group.msgs.empty()) Take(group, flight, false);
  if (flight) Finish(*flight);
  CollectAcks();
  NoteAcked();
}

bool FleetAgent::Bind(std::string& lastProblem) {
  const sorvane::fleet::Status bound = m_link.Bind();
  if (!bound.ok()) {
    // Said once until it changes: the loop tries twice a second.
    if (bound.error() != lastProblem) SayAgentState(bound.error() + "; trying again");
    lastProblem = bound.error();
    std::this_thread::sleep_for(kBindPause);
    return false;
  }
  SayAgentState("bound to consumer " + wire::ConsumerName(m_conf.id));
  lastProblem.clear();
  return true;
}

void FleetAgent::Take(Group& group, std::unique_ptr<InFlight>& flight, bool fetchAhead) {
  SayAgentState("fetched " + std::to_string(group.msgs.size()));
  // What waits behind this group is fetched and checked while the store
  // applies it; it is applied only after this group's replies were sent.
  Group next;
  Beside ahead([&] {
    if (!fetchAhead) return;
    // A fetch that failed gives nothing: the loop's own fetch says why.
    if (!m_link.Fetch(static_cast<int>(kServeRunLimit), 0, next.msgs).ok()) next.msgs.clear();
    next.received = ReadAndCheck(next.msgs, m_verifier, m_conf.id);
  });
  std::vector<Answer> answered = Apply(group);
  // This group's replies go once the last group's were all taken; the
  // last group's acknowledgements after them.
  std::unique_ptr<InFlight> last = std::move(flight);
  std::vector<bool> complete;
  if (last) complete = AwaitReplies(*last);
  flight = Send(std::move(group.msgs), std::move(answered));
  if (last) Acknowledge(*last, complete);
  ahead.Join();
  group = std::move(next);
}

std::vector<FleetAgent::Answer> FleetAgent::Apply(Group& fetched) {
  std::vector<FetchedMsg>& msgs = fetched.msgs;
  std::vector<Received>& received = fetched.received;
  std::vector<Answer> answered;
  std::vector<Fetched> group;
  for (std::size_t i = 0; i < msgs.size(); ++i) {
    FetchedMsg& m = msgs[i];
    Received& r = received[i];
    if (!r.checked.ok()) {
      answered.push_back(
          Refusal(m, RefusalKey(m, r.headers.msg_id), r.checked.error() + " (message id '" + r.headers.msg_id + "')"));
      continue;
    }
    if (!r.parsed) {
      answered.push_back(Refusal(m, r.headers.msg_id,
                                 "the body is not a JSON object" + (r.parseError.empty() ? "" : ": " + r.parseError)));
      continue;
    }
    Fetched f;
    f.msg = &m;
    f.key = r.headers.msg_id;
    f.doc = std::move(r.doc);
    group.push_back(std::move(f));
  }
  std::vector<sv_messaging::ServerMsg> served;
  for (const Fetched& f : group) {
    FleetTag tag;
    tag.seq = static_cast<std::int64_t>(f.msg->StreamSeq());
    tag.msgid = f.key;
    served.push_back({kServerType, f.doc.get(), tag});
  }
  std::vector<sv_messaging::FleetAnswer> answers;
  const std::vector<bool> taken = sv_messaging::OnServerMsgs(m_session.Server(), served, answers);
  for (std::size_t i = 0; i < group.size(); ++i) {
    const Fetched& f = group[i];
    if (!taken[i]) {
      answered.push_back(
          Refusal(*f.msg, f.key, "the server command handler rejected the message: " + WhyServerRejected(*f.doc)));
      continue;
    }
    if (!answers[i].settled) {
      // Neither answered nor acknowledged: it comes again once its
      // acknowledgement time is past, and is then answered from the store.
      SayAgentState("command " + f.key + " not settled in the store; left to come again");
      continue;
    }
    if (answers[i].repeat) SayAgentState("command " + f.key + " came again: answered from the store");
    Answer a{f.msg, f.key, {}, true};
    for (const sv_messaging::SentReply& r : answers[i].replies) a.replies.emplace_back(r.type, r.body);
    answered.push_back(std::move(a));
  }
  return answered;
}

std::string FleetAgent::RefusalKey(const FetchedMsg& msg, const std::string& msgId) const {
  const std::optional<wire::MessageId> id = wire::ParseMessageId(msgId);
  if (id && id->agent == m_conf.id && wire::FormatMessageId(id->agent, id->seq) == msgId) return msgId;
  return wire::StreamSeqCommandKey(msg.StreamSeq());
}

FleetAgent::Answer FleetAgent::Refusal(const FetchedMsg& msg, const std::string& key, const std::string& why) {
  SayAgentState("refused " + key + ": " + why);
  return Answer{&msg, key, {{std::string(wire::kRefusedType), why}}, false};
}

std::unique_ptr<FleetAgent::InFlight> FleetAgent::Send(std::vector<FetchedMsg> msgs, std::vector<Answer> answered) {
  auto flight = std::make_unique<InFlight>();
  flight->msgs = std::move(msgs);  // the answers point into it: its elements stay where they are
  flight->answered = std::move(answered);
  for (std::size_t i = 0; i < flight->answered.size(); ++i) {
    const Answer& a = flight->answered[i];
    for (std::size_t k = 0; k < a.replies.size(); ++k) {
      flight->outgoing.push_back({m_replySubject,
                                  a.replies[k].second,
                                  {{std::string(wire::kHeaderMsgId), m_replyIds.MessageId(a.key, k)},
                                   {std::string(wire::kHeaderCommand), a.key},
                                   {std::string(wire::kHeaderType), a.replies[k].first}}});
      flight->owner.push_back(i);
    }
  }
  flight->publishing = std::make_unique<Beside>([this, f = flight.get()] {
    const sorvane::fleet::Status started = m_link.StartPublishing(f->outgoing);
    if (!started.ok()) SayAgentState(started.error() + "; the commands not answered come again");
  });
  return flight;
}

std::vector<bool> FleetAgent::AwaitReplies(InFlight& flight) {
  flight.publishing->Join();
  std::vector<bool> accepted;
  const sorvane::fleet::Status published = m_link.AwaitPublished(flight.outgoing, accepted);
  if (!published.ok()) SayAgentState(published.error() + "; the commands not answered come again");
  std::vector<bool> complete(flight.answered.size(), true);
  for (std::size_t j = 0; j < flight.outgoing.size(); ++j) {
    complete[flight.owner[j]] = complete[flight.owner[j]] && accepted[j];
  }
  return complete;
}

void FleetAgent::Acknowledge(const InFlight& flight, const std::vector<bool>& complete) {
  CollectAcks();
  std::vector<const FetchedMsg*> acks;
  for (std::size_t i = 0; i < flight.answered.size(); ++i) {
    if (!complete[i]) continue;
    const Answer& a = flight.answered[i];
    acks.push_back(a.msg);
    m_ackKeys.push_back(a.stored ? a.key : std::string());
  }
  m_acks = m_link.StartAcks(acks);
}

void FleetAgent::Finish(InFlight& flight) { Acknowledge(flight, AwaitReplies(flight)); }

void FleetAgent::CollectAcks() {
  if (!m_acks) return;
  std::vector<bool> confirmed;
  const sorvane::fleet::Status acked = m_link.AwaitAcks(*m_acks, confirmed);
  if (!acked.ok()) SayAgentState(acked.error() + "; the commands not confirmed come again");
  for (std::size_t j = 0; j < m_ackKeys.size(); ++j) {
    if (confirmed[j] && !m_ackKeys[j].empty()) m_acked.push_back(m_ackKeys[j]);
  }
  m_acks.reset();
  m_ackKeys.clear();
  if (m_acked.size() >= kAckedNoteLimit) NoteAcked();
}

void FleetAgent::NoteAcked() {
  if (m_acked.empty()) return;
  if (!sv_messaging::FleetCommandsAcked(m_acked)) SayAgentState("acknowledgements not noted in the store");
  m_acked.clear();
}

}  // namespace svhost
