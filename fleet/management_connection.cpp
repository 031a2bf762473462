/*
 * Opens the management's TLS connection to the fleet's nodes and a JetStream context on it. Open
 * reads fleet.conf first, because the node URLs come from it, and takes the CA, certificate and
 * key paths from the same folder. It builds the object before connecting, so on a later failure
 * the returned Error comes with the destructor releasing whatever was already made. NatsError
 * turns the library's failures into text for this and the other commands.
 */
#include "management_connection.h"

#include <vector>

#include "nats_handles.h"
#include "node_config.h"
#include "wire/layout.h"

namespace sorvane::fleet {

namespace {

constexpr int64_t kConnectTimeoutMs = 5000;
constexpr int64_t kApiWaitMs = 10000;

}  // namespace

std::string NatsError(const std::string& what, natsStatus s, jsErrCode code) {
  std::string text = what + ": " + natsStatus_GetText(s);
  const char* last = nats_GetLastError(nullptr);
  if (last != nullptr && *last != '\0') text += std::string(" (") + last + ")";
  // Code 0, the default argument, means no JetStream error, so a plain connection failure ends
  // after the library's own text.
  if (code != 0) text += " [JetStream error " + std::to_string(static_cast<int>(code)) + "]";
  return text;
}

Result<std::unique_ptr<ManagementConnection>> ManagementConnection::Open(const std::string& fleet_dir) {
  Result<wire::FleetConf> fleet = wire::ReadFleetConf(wire::PathJoin(fleet_dir, wire::kFleetConfFile));
  if (!fleet) return Error{fleet.error()};
  std::unique_ptr<ManagementConnection> conn(new ManagementConnection(fleet_dir, fleet.value()));

  const std::string mgmt = wire::PathJoin(fleet_dir, wire::kManagementDir);
  const std::string ca = wire::PathJoin(wire::PathJoin(fleet_dir, wire::kCaDir), "ca.pem");
  const std::string cert = wire::PathJoin(mgmt, wire::kCertFile);
  const std::string key = wire::PathJoin(mgmt, wire::kKeyFile);
  const std::vector<std::string> urls = ClientUrls(fleet.value());
  std::vector<const char*> url_ptrs;
  // These pointers borrow the strings inside urls, so urls must stay unchanged and alive until the
  // server list has been set.
  for (const std::string& u : urls) url_ptrs.push_back(u.c_str());

  natsOptions* raw = nullptr;
  natsStatus s = natsOptions_Create(&raw);
  // Ownership is taken before the status is looked at, so each return below frees the options; raw
  // stays as a plain alias for the calls.
  OptionsPtr opts(raw);
  if (s == NATS_OK) s = natsOptions_SetServers(raw, url_ptrs.data(), static_cast<int>(url_ptrs.size()));
  if (s == NATS_OK) s = natsOptions_SetSecure(raw, true);
  if (s == NATS_OK) s = natsOptions_LoadCATrustedCertificates(raw, ca.c_str());
  if (s == NATS_OK) s = natsOptions_LoadCertificatesChain(raw, cert.c_str(), key.c_str());
  if (s == NATS_OK) s = natsOptions_SetTimeout(raw, kConnectTimeoutMs);
  if (s == NATS_OK) s = natsOptions_SetName(raw, "sorvane-fleet");
  if (s != NATS_OK) return Error{NatsError("cannot set up the connection", s)};
  s = natsConnection_Connect(&conn->nc_, raw);
  if (s != NATS_OK) return Error{NatsError("cannot connect to the fleet's nodes", s)};

  jsOptions jo;
  jsOptions_Init(&jo);
  jo.Wait = kApiWaitMs;
  s = natsConnection_JetStream(&conn->js_, conn->nc_, &jo);
  if (s != NATS_OK) return Error{NatsError("cannot use JetStream", s)};
  return conn;
}

bool ManagementConnection::HasAgent(const std::string& agent) const {
  for (const std::string& id : fleet_.agents) {
    if (id == agent) return true;
  }
  return false;
}

ManagementConnection::~ManagementConnection() {
  // The context goes before the connection it was made from. After an early return from Open, one
  // or both are still null.
  jsCtx_Destroy(js_);
  natsConnection_Destroy(nc_);
}

}  // namespace sorvane::fleet
