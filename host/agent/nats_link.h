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
  // first; none is no error.
  sorvane::fleet::Status Fetch(int max, std::int64_t timeoutMs, std::vector<FetchedMsg>& out);
  // Publishes to the subject (headers: name, value) and waits for the
  // stream's acknowledgement; a duplicate the stream dropped counts as
  // accepted.
  sorvane::fleet::Status Publish(const std::string& subject, const std::string& body,
                                 const std::vector<std::pair<std::string, std::string>>& headers);
  // Acknowledges and waits for the server's confirmation.
  sorvane::fleet::Status AckSync(const FetchedMsg& msg);
  // Drops the binding after a failure that may have ended it.
  void Unbind();

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
  void* m_sub = nullptr;
  StateFn m_onState;
};

}  // namespace svhost
