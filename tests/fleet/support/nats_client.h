// A nats.c client for tests, with the certificate of a fleet's member (an
// agent, the management) or none, and the permission errors the server
// sent it counted.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include <nats/nats.h>

namespace svtest::fleet {

struct ClientIdentity {
  std::string cert, key;  // both empty: no client certificate
  std::string ca;
  std::string inbox_prefix;  // empty: nats.c's own
};

// F/agents/ID's certificate and key, the fleet's CA and the agent's inbox.
ClientIdentity AgentIdentity(const std::string& fleet_dir, const std::string& agent);
ClientIdentity ManagementIdentity(const std::string& fleet_dir);

class NatsClient {
 public:
  // Null, with `error` set, when the connection is refused or fails.
  static std::unique_ptr<NatsClient> Connect(const std::vector<std::string>& urls, const ClientIdentity& who,
                                             std::string* error);
  ~NatsClient();
  NatsClient(const NatsClient&) = delete;
  NatsClient& operator=(const NatsClient&) = delete;

  natsConnection* nc() const { return nc_; }
  jsCtx* js() const { return js_; }
  // -ERR 'Permissions Violation ...' the server answered so far.
  int PermissionErrors() const { return permission_errors_->load(); }
  // Flushes, then waits (up to 3 s) for the count to pass `than`: the
  // error reaches its handler on another thread.
  bool PermissionErrorsAbove(int than);
  // A round trip, so that what the server answers to earlier publishes is in.
  bool Flush();

 private:
  NatsClient() = default;
  natsConnection* nc_ = nullptr;
  jsCtx* js_ = nullptr;
  // Written by the error handler on the client's threads; freed after the
  // connection.
  std::unique_ptr<std::atomic<int>> permission_errors_ = std::make_unique<std::atomic<int>>(0);
};

// nats.c's status as a text, with its last error.
std::string NatsText(natsStatus s);

}  // namespace svtest::fleet
