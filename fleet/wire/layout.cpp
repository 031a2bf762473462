/*
 * Builds the paths inside a fleet folder by joining names with single slashes. Node 2 of F has the
 * folder F/nodes/n2 and, beside it, F/nodes/n2.conf.
 */
#include "wire/layout.h"

namespace sorvane::fleet::wire {

std::string PathJoin(std::string_view a, std::string_view b) {
  std::string s(a);
  // An empty first part adds no slash, so the result stays relative.
  if (!s.empty() && s.back() != '/') s += '/';
  s += b;
  return s;
}

std::string NodeDir(std::string_view fleet, int node) {
  return PathJoin(PathJoin(fleet, kNodesDir), "n" + std::to_string(node));
}

std::string NodeConfPath(std::string_view fleet, int node) { return NodeDir(fleet, node) + ".conf"; }

std::string AgentDir(std::string_view fleet, std::string_view agent) {
  return PathJoin(PathJoin(fleet, kAgentsDir), agent);
}

}  // namespace sorvane::fleet::wire
