// The agent's connection to the fleet's NATS servers, over nats.c: TLS with
// the agent's own certificate, reconnecting for ever with jitter, bound to
// its durable pull consumer (which only the management makes). Errors are
// values; every state change is told to `onState`, which may be called
// from the client's own threads.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "wire/result.h"

typedef struct __natsMsg natsMsg;

namespace svhost {

struct LinkSettings {
  std::string id;  // the agent's
  std::vector<std::string> servers;
  std::string caFile, certFile, keyFile;
};

// One command fetched; acknowledged through the link.
class FetchedMsg {
 public:
  explicit FetchedMsg(natsMsg* msg);
  ~FetchedMsg();
  FetchedMsg(FetchedMsg&& other) noexcept;
  FetchedMsg& operator=(FetchedMsg&&) = delete;
  FetchedMsg(const FetchedMsg&) = delete;
  FetchedMsg& operator=(const FetchedMsg&) = delete;

  std::string Body() const;
  std::string Header(const char* name) const;  // empty when absent
  std::uint64_t StreamSeq() const;             // 0 when it cannot be read
  natsMsg* Raw() const { return m_msg; }

 private:
  natsMsg* m_msg;
};

class NatsLink {
 public:
  using StateFn = std::function<void(const std::string&)>;
  explicit NatsLink(StateFn onState);
  ~NatsLink();
  NatsLink(const NatsLink&) = delete;
  NatsLink& operator=(const NatsLink&) = delete;

  // Starts connecting: one that cannot reach any server yet keeps trying
  // in the background. An error only for settings that cannot work.
  sorvane::fleet::Status Start(const LinkSettings& settings);
  // Binds to the agent's consumer; fails while not connected, or when the
  // consumer is not there.
  sorvane::fleet::Status Bind();
  bool Bound() const { return m_sub != nullptr; }
  // Up to `max` waiting commands, waiting at most `timeoutMs` for the
  // first (0: not at all); none is no error.
  sorvane::fleet::Status Fetch(int max, std::int64_t timeoutMs, std::vector<FetchedMsg>& out);
  struct Outgoing {
    std::string subject, body;
    std::vector<std::pair<std::string, std::string>> headers;  // name, value; Nats-Msg-Id among them
  };
  // Publishes them all at once without waiting; then AwaitPublished waits
  // for the stream's acknowledgement of each, and `accepted` tells which it
  // took (a duplicate it dropped counts as taken). One batch at a time.
  sorvane::fleet::Status StartPublishing(const std::vector<Outgoing>& msgs);
  sorvane::fleet::Status AwaitPublished(const std::vector<Outgoing>& msgs, std::vector<bool>& accepted);
  // Acknowledgements sent and not yet all confirmed.
  class PendingAcks;
  struct PendingAcksFree {
    void operator()(PendingAcks* acks) const;
  };
  using PendingAcksPtr = std::unique_ptr<PendingAcks, PendingAcksFree>;
  // Acknowledges them all at once, each as a request, without waiting;
  // then AwaitAcks waits for the server's confirmation of each (what
  // natsMsg_AckSync does one at a time), and `confirmed` tells which it
  // confirmed. The messages may go once the acknowledgements are sent.
  PendingAcksPtr StartAcks(const std::vector<const FetchedMsg*>& msgs);
  sorvane::fleet::Status AwaitAcks(PendingAcks& acks, std::vector<bool>& confirmed);
  // Drops the binding after a failure that may have ended it.
  void Unbind();

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
  void* m_sub = nullptr;
  StateFn m_onState;
};

}  // namespace svhost
