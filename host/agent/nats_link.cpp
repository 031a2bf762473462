#include "host/agent/nats_link.h"

#include <nats/nats.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>

#include "wire/layout.h"
#include "wire/names.h"

namespace svhost {

namespace wire = sorvane::fleet::wire;
using sorvane::fleet::Error;
using sorvane::fleet::Ok;
using sorvane::fleet::Status;

namespace {

// How long the JetStream requests (bind, publish, acknowledgement) wait.
const std::int64_t kRequestWaitMs = 5000;
// How long a fetch of what is waiting already may take: with nothing
// waiting, the server holds such a pull until it expires.
const std::int64_t kWaitingOnlyMs = 50;
// What the client keeps to send while it reconnects: the least it takes.
// Replies kept then would reach the stream after those lost with the
// connection, a command's later reply before its earlier one.
const int kReconnectBufBytes = 1;
// Between attempts: 1 s plus up to 1 s of jitter, so that a fleet does not
// come back in step after a node's restart.
const std::int64_t kReconnectWaitMs = 1000;
const std::int64_t kReconnectJitterMs = 1000;

Status Failed(const std::string& what, natsStatus s, jsErrCode jerr = static_cast<jsErrCode>(0)) {
  std::string text = what + ": " + natsStatus_GetText(s);
  if (jerr != 0) text += " (JetStream error " + std::to_string(static_cast<int>(jerr)) + ")";
  const char* last = nats_GetLastError(nullptr);
  if (last != nullptr && *last != '\0' && text.find(last) == std::string::npos) text += ": " + std::string(last);
  return Error{text};
}

}  // namespace

struct NatsLink::Impl {
  natsOptions* opts = nullptr;
  natsConnection* conn = nullptr;
  jsCtx* js = nullptr;
  LinkSettings settings;
  std::string inbox;
  std::uint64_t ackGroups = 0;
  // The message ids of the replies the stream took, from the client's
  // threads.
  std::mutex lock;
  std::set<std::string> published;

  static void OnPublished(jsCtx* /*js*/, natsMsg* msg, jsPubAck* pa, jsPubAckErr* pae, void* closure) {
    auto* d = static_cast<Impl*>(closure);
    const char* id = nullptr;
    if (pa != nullptr && pae == nullptr &&
        natsMsgHeader_Get(msg, std::string(wire::kHeaderMsgId).c_str(), &id) == NATS_OK && id != nullptr) {
      std::lock_guard<std::mutex> hold(d->lock);
      d->published.insert(id);
    }
    natsMsg_Destroy(msg);
  }

  static void OnConnected(natsConnection* /*nc*/, void* closure) {
    static_cast<NatsLink*>(closure)->m_onState("connected");
  }
  static void OnDisconnected(natsConnection* /*nc*/, void* closure) {
    static_cast<NatsLink*>(closure)->m_onState("disconnected");
  }
  static void OnReconnected(natsConnection* nc, void* closure) {
    char url[256] = {0};
    natsConnection_GetConnectedUrl(nc, url, sizeof url);
    static_cast<NatsLink*>(closure)->m_onState(std::string("connected (again) to ") + url);
  }
  static void OnError(natsConnection* /*nc*/, natsSubscription* /*sub*/, natsStatus err, void* closure) {
    static_cast<NatsLink*>(closure)->m_onState(std::string("connection error: ") + natsStatus_GetText(err));
  }
};

FetchedMsg::FetchedMsg(natsMsg* msg) : m_msg(msg) {}
FetchedMsg::~FetchedMsg() {
  if (m_msg != nullptr) natsMsg_Destroy(m_msg);
}
FetchedMsg::FetchedMsg(FetchedMsg&& other) noexcept : m_msg(other.m_msg) { other.m_msg = nullptr; }

std::string FetchedMsg::Body() const {
  const char* data = natsMsg_GetData(m_msg);
  return data == nullptr ? std::string() : std::string(data, static_cast<std::size_t>(natsMsg_GetDataLength(m_msg)));
}

std::string FetchedMsg::Header(const char* name) const {
  const char* value = nullptr;
  if (natsMsgHeader_Get(m_msg, name, &value) != NATS_OK || value == nullptr) return std::string();
  return value;
}

std::uint64_t FetchedMsg::StreamSeq() const {
  jsMsgMetaData* meta = nullptr;
  if (natsMsg_GetMetaData(&meta, m_msg) != NATS_OK || meta == nullptr) return 0;
  const std::uint64_t seq = meta->Sequence.Stream;
  jsMsgMetaData_Destroy(meta);
  return seq;
}

NatsLink::NatsLink(StateFn onState) : m_impl(std::make_unique<Impl>()), m_onState(std::move(onState)) {}

NatsLink::~NatsLink() {
  Unbind();
  if (m_impl->js != nullptr) jsCtx_Destroy(m_impl->js);
  if (m_impl->conn != nullptr) {
    natsConnection_Close(m_impl->conn);
    natsConnection_Destroy(m_impl->conn);
  }
  if (m_impl->opts != nullptr) natsOptions_Destroy(m_impl->opts);
  nats_CloseAndWait(2000);
}

Status NatsLink::Start(const LinkSettings& settings) {
  Impl& d = *m_impl;
  d.settings = settings;
  d.inbox = wire::InboxPrefix(settings.id);
  std::vector<const char*> urls;
  for (const std::string& s : settings.servers) urls.push_back(s.c_str());
  if (urls.empty()) return Error{"agent.conf names no server"};
  natsStatus s = natsOptions_Create(&d.opts);
  if (s == NATS_OK) s = natsOptions_SetServers(d.opts, urls.data(), static_cast<int>(urls.size()));
  if (s == NATS_OK) s = natsOptions_SetSecure(d.opts, true);
  if (s == NATS_OK) s = natsOptions_LoadCATrustedCertificates(d.opts, settings.caFile.c_str());
  if (s == NATS_OK) s = natsOptions_LoadCertificatesChain(d.opts, settings.certFile.c_str(), settings.keyFile.c_str());
  if (s != NATS_OK) return Failed("the agent's TLS files cannot be used", s);
  // The permissions let an agent read only its own inbox.
  s = natsOptions_SetCustomInboxPrefix(d.opts, d.inbox.c_str());
  if (s == NATS_OK) s = natsOptions_SetMaxReconnect(d.opts, -1);
  if (s == NATS_OK) s = natsOptions_SetReconnectWait(d.opts, kReconnectWaitMs);
  if (s == NATS_OK) s = natsOptions_SetReconnectJitter(d.opts, kReconnectJitterMs, kReconnectJitterMs);
  if (s == NATS_OK) s = natsOptions_SetReconnectBufSize(d.opts, kReconnectBufBytes);
  if (s == NATS_OK) s = natsOptions_SetDisconnectedCB(d.opts, &Impl::OnDisconnected, this);
  if (s == NATS_OK) s = natsOptions_SetReconnectedCB(d.opts, &Impl::OnReconnected, this);
  if (s == NATS_OK) s = natsOptions_SetErrorHandler(d.opts, &Impl::OnError, this);
  // No server up yet is no failure: the first connection is retried as
  // any later one.
  if (s == NATS_OK) s = natsOptions_SetRetryOnFailedConnect(d.opts, true, &Impl::OnConnected, this);
  if (s != NATS_OK) return Failed("the connection options cannot be set", s);
  s = natsConnection_Connect(&d.conn, d.opts);
  if (s == NATS_OK) {
    m_onState("connected");
  } else if (s != NATS_NOT_YET_CONNECTED) {
    return Failed("cannot connect", s);
  }
  jsOptions jsOpts;
  jsOptions_Init(&jsOpts);
  jsOpts.Wait = kRequestWaitMs;
  jsOpts.PublishAsync.AckHandler = &Impl::OnPublished;
  jsOpts.PublishAsync.AckHandlerClosure = &d;
  jsOpts.PublishAsync.MaxPending = 4096;
  s = natsConnection_JetStream(&d.js, d.conn, &jsOpts);
  if (s != NATS_OK) return Failed("no JetStream context", s);
  return Ok();
}

Status NatsLink::Bind() {
  Impl& d = *m_impl;
  if (natsConnection_Status(d.conn) != NATS_CONN_STATUS_CONNECTED) return Error{"not connected"};
  const std::string stream(wire::kCommandStream);
  const std::string consumer = wire::ConsumerName(d.settings.id);
  const std::string subject = wire::CommandSubject(d.settings.id);
  jsSubOptions subOpts;
  jsSubOptions_Init(&subOpts);
  // Stream and consumer named: the client binds to them and never makes one.
  subOpts.Stream = stream.c_str();
  subOpts.Consumer = consumer.c_str();
  subOpts.ManualAck = true;
  natsSubscription* sub = nullptr;
  jsErrCode jerr = static_cast<jsErrCode>(0);
  const natsStatus s = js_PullSubscribe(&sub, d.js, subject.c_str(), consumer.c_str(), nullptr, &subOpts, &jerr);
  if (s != NATS_OK) return Failed("cannot bind to consumer " + consumer, s, jerr);
  m_sub = sub;
  return Ok();
}

void NatsLink::Unbind() {
  if (m_sub == nullptr) return;
  // Only the local subscription goes: the durable consumer stays.
  natsSubscription_Destroy(static_cast<natsSubscription*>(m_sub));
  m_sub = nullptr;
}

namespace {

// Moves the list's messages to `out`; true when the status is no failure.
bool Collect(natsStatus s, natsMsgList& list, std::vector<FetchedMsg>& out) {
  for (int i = 0; i < list.Count; ++i) {
    out.emplace_back(list.Msgs[i]);
    list.Msgs[i] = nullptr;
  }
  natsMsgList_Destroy(&list);
  return s == NATS_OK || s == NATS_TIMEOUT || s == NATS_NOT_FOUND;
}

}  // namespace

Status NatsLink::Fetch(int max, std::int64_t timeoutMs, std::vector<FetchedMsg>& out) {
  out.clear();
  if (m_sub == nullptr) return Error{"not bound"};
  auto* sub = static_cast<natsSubscription*>(m_sub);
  jsErrCode jerr = static_cast<jsErrCode>(0);
  // A pull for many waits until all of them are there: the wait is for the
  // first command only, and then what is waiting already is taken, as
  // serve takes the lines already read.
  if (timeoutMs > 0) {
    natsMsgList first = {nullptr, 0};
    const natsStatus s = natsSubscription_Fetch(&first, sub, 1, timeoutMs, &jerr);
    if (!Collect(s, first, out)) return Failed("fetch failed", s, jerr);
    if (out.empty()) return Ok();
  }
  if (static_cast<int>(out.size()) >= max) return Ok();
  jsFetchRequest request;
  jsFetchRequest_Init(&request);
  request.Batch = max - static_cast<int>(out.size());
  request.NoWait = true;
  request.Expires = kWaitingOnlyMs * 1000000;
  natsMsgList rest = {nullptr, 0};
  const natsStatus s = natsSubscription_FetchRequest(&rest, sub, &request);
  if (!Collect(s, rest, out) && out.empty()) return Failed("fetch failed", s, jerr);
  return Ok();
}

Status NatsLink::StartPublishing(const std::vector<Outgoing>& msgs) {
  Impl& d = *m_impl;
  {
    std::lock_guard<std::mutex> hold(d.lock);
    d.published.clear();
  }
  jsPubOptions pubOpts;
  jsPubOptions_Init(&pubOpts);
  const std::string stream(wire::kReplyStream);
  pubOpts.ExpectStream = stream.c_str();
  for (std::size_t i = 0; i < msgs.size(); ++i) {
    // While it reconnects, one reply would still be kept for later: none
    // is published then, and the rest of the batch waits for its
    // commands to come again.
    if (natsConnection_Status(d.conn) != NATS_CONN_STATUS_CONNECTED)
      return Error{"replies not published: not connected"};
    natsMsg* msg = nullptr;
    natsStatus s = natsMsg_Create(&msg, msgs[i].subject.c_str(), nullptr, msgs[i].body.data(),
                                  static_cast<int>(msgs[i].body.size()));
    for (const auto& h : msgs[i].headers) {
      if (s == NATS_OK) s = natsMsgHeader_Set(msg, h.first.c_str(), h.second.c_str());
    }
    if (s == NATS_OK) s = js_PublishMsgAsync(d.js, &msg, &pubOpts);
    natsMsg_Destroy(msg);  // taken over by a publish that worked
    if (s != NATS_OK) return Failed("replies not published", s);
  }
  return Ok();
}

Status NatsLink::AwaitPublished(const std::vector<Outgoing>& msgs, std::vector<bool>& accepted) {
  Impl& d = *m_impl;
  accepted.assign(msgs.size(), false);
  if (msgs.empty()) return Ok();
  const std::string idHeader(wire::kHeaderMsgId);
  std::map<std::string, std::size_t> byId;
  for (std::size_t i = 0; i < msgs.size(); ++i) {
    for (const auto& h : msgs[i].headers) {
      if (h.first == idHeader) byId[h.second] = i;
    }
  }
  jsPubOptions wait;
  jsPubOptions_Init(&wait);
  wait.MaxWait = kRequestWaitMs;
  const natsStatus s = js_PublishAsyncComplete(d.js, &wait);
  if (s != NATS_OK) {
    // Those still waiting are given up: their commands come again.
    natsMsgList pending = {nullptr, 0};
    if (js_PublishAsyncGetPendingList(&pending, d.js) == NATS_OK) natsMsgList_Destroy(&pending);
  }
  std::lock_guard<std::mutex> hold(d.lock);
  for (const std::string& id : d.published) {
    const auto it = byId.find(id);
    if (it != byId.end()) accepted[it->second] = true;
  }
  if (s != NATS_OK) return Failed("replies not all accepted", s);
  return Ok();
}

class NatsLink::PendingAcks {
 public:
  PendingAcks(std::string inbox, std::size_t count) : m_inbox(std::move(inbox)), m_confirmed(count, false) {}
  ~PendingAcks() {
    if (m_sub != nullptr) natsSubscription_Destroy(m_sub);
  }
  PendingAcks(const PendingAcks&) = delete;
  PendingAcks& operator=(const PendingAcks&) = delete;

  // The confirmations come to an inbox of this group's own.
  natsStatus Send(natsConnection* conn, const std::vector<const FetchedMsg*>& msgs) {
    m_deadline = nats_Now() + kRequestWaitMs;
    m_sent = natsConnection_SubscribeSync(&m_sub, conn, (m_inbox + ".*").c_str());
    if (m_sent == NATS_OK) m_sent = natsSubscription_SetPendingLimits(m_sub, -1, -1);
    for (std::size_t i = 0; i < msgs.size() && m_sent == NATS_OK; ++i) {
      const char* reply = natsMsg_GetReply(msgs[i]->Raw());
      if (reply == nullptr) continue;
      m_sent = natsConnection_PublishRequestString(conn, reply, (m_inbox + "." + std::to_string(i)).c_str(), "+ACK");
    }
    // Not flushed here: the client's own flusher sends them at once, and
    // a round trip would only hold up the next group.
    return m_sent;
  }

  // Within the time of a request from the sending.
  natsStatus Await(std::vector<bool>& confirmed) {
    natsStatus s = m_sent;
    while (s == NATS_OK && m_got < m_confirmed.size()) {
      // Past the deadline, what came already is still taken.
      const std::int64_t left = std::max<std::int64_t>(m_deadline - nats_Now(), 1);
      natsMsg* answer = nullptr;
      s = natsSubscription_NextMsg(&answer, m_sub, left);
      if (s != NATS_OK) break;
      const std::string subject = natsMsg_GetSubject(answer);
      natsMsg_Destroy(answer);
      const std::size_t at = std::strtoul(subject.c_str() + m_inbox.size() + 1, nullptr, 10);
      if (at < m_confirmed.size() && !m_confirmed[at]) {
        m_confirmed[at] = true;
        ++m_got;
      }
    }
    confirmed = m_confirmed;
    return s;
  }

 private:
  std::string m_inbox;
  std::vector<bool> m_confirmed;
  std::size_t m_got = 0;
  natsSubscription* m_sub = nullptr;
  natsStatus m_sent = NATS_OK;
  std::int64_t m_deadline = 0;
};

void NatsLink::PendingAcksFree::operator()(PendingAcks* acks) const { delete acks; }

NatsLink::PendingAcksPtr NatsLink::StartAcks(const std::vector<const FetchedMsg*>& msgs) {
  Impl& d = *m_impl;
  PendingAcksPtr acks(new PendingAcks(d.inbox + ".ack." + std::to_string(++d.ackGroups), msgs.size()));
  if (!msgs.empty()) acks->Send(d.conn, msgs);
  return acks;
}

Status NatsLink::AwaitAcks(PendingAcks& acks, std::vector<bool>& confirmed) {
  const natsStatus s = acks.Await(confirmed);
  if (s != NATS_OK) return Failed("acknowledgements not all confirmed", s);
  return Ok();
}

}  // namespace svhost
