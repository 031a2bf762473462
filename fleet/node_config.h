// The nats-server configuration of each node and the accounts file that
// every node includes.
#pragma once

#include <string>
#include <vector>

#include "wire/conf.h"

namespace sorvane::fleet {

int ClientPort(const wire::FleetConf& fleet, int node);  // node from 1
int RoutePort(const wire::FleetConf& fleet, int node);
// tls://127.0.0.1:P of every node, as agents and the management connect.
std::vector<std::string> ClientUrls(const wire::FleetConf& fleet);

// `fleet_dir` absolute: the server reads the paths wherever it is started.
std::string NodeConfText(const wire::FleetConf& fleet, const std::string& fleet_dir, int node);
std::string AccountsText(const std::vector<std::string>& agents);

}  // namespace sorvane::fleet
