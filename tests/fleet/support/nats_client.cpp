#include "fleet/support/nats_client.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "wire/layout.h"
#include "wire/names.h"

namespace svtest::fleet {

namespace w = sorvane::fleet::wire;

namespace {

void OnAsyncError(natsConnection*, natsSubscription*, natsStatus err, void* closure) {
  if (err == NATS_NOT_PERMITTED) static_cast<std::atomic<int>*>(closure)->fetch_add(1);
}

}  // namespace

std::string NatsText(natsStatus s) {
  std::string text = natsStatus_GetText(s);
  const char* last = nats_GetLastError(nullptr);
  if (last != nullptr && *last != '\0') text += std::string(" (") + last + ")";
  return text;
}

ClientIdentity AgentIdentity(const std::string& fleet_dir, const std::string& agent) {
  const std::string dir = w::AgentDir(fleet_dir, agent);
  return ClientIdentity{w::PathJoin(dir, w::kCertFile), w::PathJoin(dir, w::kKeyFile), w::PathJoin(dir, w::kCaFile),
                        w::InboxPrefix(agent)};
}

ClientIdentity ManagementIdentity(const std::string& fleet_dir) {
  const std::string dir = w::PathJoin(fleet_dir, w::kManagementDir);
  return ClientIdentity{w::PathJoin(dir, w::kCertFile), w::PathJoin(dir, w::kKeyFile),
                        w::PathJoin(w::PathJoin(fleet_dir, w::kCaDir), "ca.pem"), ""};
}

std::unique_ptr<NatsClient> NatsClient::Connect(const std::vector<std::string>& urls, const ClientIdentity& who,
                                                std::string* error) {
  std::unique_ptr<NatsClient> client(new NatsClient());
  std::vector<const char*> servers;
  for (const std::string& u : urls) servers.push_back(u.c_str());
  natsOptions* opts = nullptr;
  natsStatus s = natsOptions_Create(&opts);
  if (s == NATS_OK) s = natsOptions_SetServers(opts, servers.data(), static_cast<int>(servers.size()));
  if (s == NATS_OK && !who.ca.empty()) s = natsOptions_SetSecure(opts, true);
  if (s == NATS_OK && !who.ca.empty()) s = natsOptions_LoadCATrustedCertificates(opts, who.ca.c_str());
  if (s == NATS_OK && !who.cert.empty()) {
    s = natsOptions_LoadCertificatesChain(opts, who.cert.c_str(), who.key.c_str());
  }
  if (s == NATS_OK && !who.inbox_prefix.empty()) s = natsOptions_SetCustomInboxPrefix(opts, who.inbox_prefix.c_str());
  if (s == NATS_OK) s = natsOptions_SetTimeout(opts, 3000);
  if (s == NATS_OK) s = natsOptions_SetMaxReconnect(opts, 0);
  if (s == NATS_OK) s = natsOptions_SetErrorHandler(opts, OnAsyncError, client->permission_errors_.get());
  if (s == NATS_OK) s = natsConnection_Connect(&client->nc_, opts);
  natsOptions_Destroy(opts);
  if (s == NATS_OK) {
    jsOptions jo;
    jsOptions_Init(&jo);
    jo.Wait = 5000;
    s = natsConnection_JetStream(&client->js_, client->nc_, &jo);
  }
  if (s != NATS_OK) {
    if (error != nullptr) *error = NatsText(s);
    return nullptr;
  }
  return client;
}

NatsClient::~NatsClient() {
  jsCtx_Destroy(js_);
  if (nc_ != nullptr) natsConnection_Close(nc_);
  natsConnection_Destroy(nc_);
}

bool NatsClient::PermissionErrorsAbove(int than) {
  Flush();
  for (int i = 0; i < 300 && PermissionErrors() <= than; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return PermissionErrors() > than;
}

bool NatsClient::Flush() { return natsConnection_FlushTimeout(nc_, 5000) == NATS_OK; }

}  // namespace svtest::fleet
