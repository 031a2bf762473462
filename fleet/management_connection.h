// The management's connection to the fleet: TLS with its own certificate
// to every node of fleet.conf, and its JetStream context.
#pragma once

#include <memory>
#include <string>

#include <nats/nats.h>

#include "wire/conf.h"
#include "wire/result.h"

namespace sorvane::fleet {

// A nats.c failure as one text: what was done, the status, the library's
// last error and JetStream's error code when there is one.
std::string NatsError(const std::string& what, natsStatus s, jsErrCode code = static_cast<jsErrCode>(0));

class ManagementConnection {
 public:
  static Result<std::unique_ptr<ManagementConnection>> Open(const std::string& fleet_dir);
  ~ManagementConnection();
  ManagementConnection(const ManagementConnection&) = delete;
  ManagementConnection& operator=(const ManagementConnection&) = delete;

  const std::string& dir() const { return dir_; }
  const wire::FleetConf& fleet() const { return fleet_; }
  bool HasAgent(const std::string& agent) const;
  natsConnection* nc() const { return nc_; }
  jsCtx* js() const { return js_; }

 private:
  ManagementConnection(std::string dir, wire::FleetConf fleet) : dir_(std::move(dir)), fleet_(std::move(fleet)) {}
  std::string dir_;
  wire::FleetConf fleet_;
  natsConnection* nc_ = nullptr;
  jsCtx* js_ = nullptr;
};

}  // namespace sorvane::fleet
