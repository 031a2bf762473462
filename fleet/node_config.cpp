/*
 * Builds, as strings, the nats-server configuration of each node and the accounts file they share;
 * nothing is written to disk here. Ports are computed from the fleet's base port and the node
 * number, so listen lines, routes and client URLs agree without being stored. The two texts depend
 * on each other: verify_and_map in a node's client TLS block turns a certificate into a user name,
 * which must match a user listed by AccountsText.
 */
#include "node_config.h"

#include "wire/layout.h"
#include "wire/names.h"

namespace sorvane::fleet {

namespace {

// The fleet's folder holds no quote, backslash or line break (init refuses
// one), so its paths need no escapes.
std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

// The name of the verifying option is a parameter because the client listener and the cluster
// listener need different ones; indent goes before each line so that the block nests in the
// cluster section.
std::string TlsBlock(const std::string& node_dir, const std::string& ca, const char* verify, const char* indent) {
  const std::string in(indent);
  return in + "tls {\n" +                                                                   //
         in + "  cert_file: " + Quoted(wire::PathJoin(node_dir, wire::kCertFile)) + "\n" +  //
         in + "  key_file: " + Quoted(wire::PathJoin(node_dir, wire::kKeyFile)) + "\n" +    //
         in + "  ca_file: " + Quoted(ca) + "\n" +                                           //
         in + "  " + verify + ": true\n" +                                                  //
         in + "  timeout: 5\n" +                                                            //
         in + "}\n";
}

// Items are separated by line breaks alone, which the nats-server format accepts in place of
// commas. The closing bracket has no line break after it, so the caller can go on with " }" or a
// new line.
std::string List(const std::vector<std::string>& items, const char* indent) {
  std::string s = "[\n";
  for (const std::string& item : items) s += std::string(indent) + "  " + Quoted(item) + "\n";
  return s + indent + "]";
}

}  // namespace

// Nodes count from 1, so node 1 gets the base port itself: with port 4222, node 3 listens on 4224.
int ClientPort(const wire::FleetConf& fleet, int node) { return fleet.port + node - 1; }
// Client ports run from port to port + nodes - 1, and route ports are the same range moved by the
// offset, so the offset must not be smaller than the node count or the two would overlap.
int RoutePort(const wire::FleetConf& fleet, int node) { return fleet.port + wire::kRoutePortOffset + node - 1; }

std::vector<std::string> ClientUrls(const wire::FleetConf& fleet) {
  std::vector<std::string> urls;
  for (int k = 1; k <= fleet.nodes; ++k) urls.push_back("tls://127.0.0.1:" + std::to_string(ClientPort(fleet, k)));
  return urls;
}

std::string NodeConfText(const wire::FleetConf& fleet, const std::string& fleet_dir, int node) {
  const std::string node_dir = wire::NodeDir(fleet_dir, node);
  const std::string ca = wire::PathJoin(wire::PathJoin(fleet_dir, wire::kCaDir), "ca.pem");
  std::string s = "# Node " + std::to_string(node) + " of the fleet, made by sorvane-fleet.\n";
  s += "server_name: " + Quoted(wire::NodeName(node)) + "\n";
  s += "listen: \"127.0.0.1:" + std::to_string(ClientPort(fleet, node)) + "\"\n";
  s += "pid_file: " + Quoted(wire::PathJoin(node_dir, wire::kPidFile)) + "\n";
  // Clients only with a certificate of the fleet's CA, its name their user.
  s += TlsBlock(node_dir, ca, "verify_and_map", "");
  s += "jetstream {\n  store_dir: " + Quoted(wire::PathJoin(node_dir, wire::kStoreDir)) + "\n}\n";
  // A single node has no peer to route to, so it gets no cluster section and runs JetStream
  // standalone.
  if (fleet.nodes > 1) {
    std::vector<std::string> routes;
    for (int k = 1; k <= fleet.nodes; ++k) {
      // A node does not list itself: node 2 of 3 gets the routes of nodes 1 and 3.
      if (k != node) routes.push_back("tls://127.0.0.1:" + std::to_string(RoutePort(fleet, k)));
    }
    s += "cluster {\n  name: \"sorvane\"\n";
    s += "  listen: \"127.0.0.1:" + std::to_string(RoutePort(fleet, node)) + "\"\n";
    // Routes too only between certificates of the fleet's CA.
    s += TlsBlock(node_dir, ca, "verify", "  ");
    s += "  routes: " + List(routes, "  ") + "\n}\n";
  }
  // Not joined to fleet_dir like the paths above: nats-server resolves an include against the
  // folder of the file that contains it.
  s += "include \"" + std::string(wire::kAccountsFile) + "\"\n";
  return s;
}

std::string AccountsText(const std::vector<std::string>& agents) {
  // verify_and_map names a certificate without SANs by its subject.
  auto user = [](const std::string& name) { return Quoted("CN=" + name); };
  std::string s = "# The fleet's users, made by sorvane-fleet; every node includes it.\n";
  s += "accounts {\n  " + std::string(wire::kAccount) + " {\n    jetstream: enabled\n    users: [\n";
  // With no permissions block the management may use every subject of the account, while an
  // agent's allow lists below deny whatever they do not name.
  s += "      { user: " + user(std::string(wire::kManagementUser)) + " }\n";
  for (const std::string& id : agents) {
    // Its own consumer's info, next and acks, its own reply subject, and
    // only its own inbox: no other JetStream API.
    const std::vector<std::string> pub = {wire::ConsumerInfoSubject(id), wire::ConsumerNextSubject(id),
                                          wire::AckSubjects(id), wire::ReplySubject(id)};
    const std::vector<std::string> sub = {wire::InboxPrefix(id) + ".>"};
    s += "      {\n        user: " + user(wire::AgentUser(id)) + "\n        permissions: {\n";
    s += "          publish: { allow: " + List(pub, "          ") + " }\n";
    s += "          subscribe: { allow: " + List(sub, "          ") + " }\n";
    s += "        }\n      }\n";
  }
  s += "    ]\n  }\n}\n";
  return s;
}

}  // namespace sorvane::fleet
