// The commands of sorvane-fleet that speak to the nodes. Each writes its
// results to `out` and gives an error's text back.
#pragma once

#include <atomic>
#include <ostream>
#include <string>

#include "management_connection.h"
#include "wire/result.h"

namespace sorvane::fleet {

// The streams and each agent's consumer; what already exists as it should
// is left as it is.
Status Provision(ManagementConnection& conn, std::ostream& out);

// Signs and publishes `json` (a server document) to the agent, once the
// stream has acknowledged it; prints its message id.
Status Send(ManagementConnection& conn, const std::string& agent, const std::string& json, std::ostream& out);
// To every agent of the fleet; goes on past a failure and reports them all.
Status SendAll(ManagementConnection& conn, const std::string& json, std::ostream& out);

// MSGID<tab>TYPE<tab>BODY of each reply of the agent; with `stop` given,
// goes on printing new ones until it is set.
Status Replies(ManagementConnection& conn, const std::string& agent, const std::atomic<bool>* stop, std::ostream& out);

// Each agent's commands not yet acknowledged (waiting plus delivered) and
// of those the delivered ones.
Status ShowStatus(ManagementConnection& conn, std::ostream& out);

}  // namespace sorvane::fleet
