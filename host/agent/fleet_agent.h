// The agent's work: fetch the commands waiting for it, refuse what the
// management did not sign for it, hand the rest to the module as one group
// (as serve does), publish every reply and acknowledge each command once
// its effect and replies are safe.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "host/agent/nats_link.h"
#include "wire/conf.h"
#include "wire/signature.h"

namespace svhost {

class ModuleSession;

class FleetAgent {
 public:
  FleetAgent(const ModuleSession& session, sorvane::fleet::wire::AgentConf conf,
             sorvane::fleet::wire::CommandVerifier verifier, NatsLink& link);

  // Until `stop` is set; a group already fetched is finished first.
  void Run(const std::atomic<bool>& stop);

 private:
  // A command fetched and what became of it.
  struct Fetched;
  void HandleGroup(std::vector<FetchedMsg>& msgs);
  // Answers a command that is not applied with one `refused` reply.
  void Refuse(const FetchedMsg& msg, const std::string& key, const std::string& why);
  // Publishes the replies under the command's key; true when the stream
  // accepted every one.
  bool PublishReplies(const std::string& key, const std::vector<std::pair<std::string, std::string>>& replies);
  bool Ack(const FetchedMsg& msg, const std::string& key);

  const ModuleSession& m_session;
  sorvane::fleet::wire::AgentConf m_conf;
  sorvane::fleet::wire::CommandVerifier m_verifier;
  NatsLink& m_link;
  std::string m_replySubject;
};

// What the agent says of its state: to the module's log and to stderr.
void SayAgentState(const std::string& text);

}  // namespace svhost
