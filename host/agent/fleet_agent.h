// The agent's work: fetch the commands waiting for it, refuse what the
// management did not sign for it, hand the rest to the module as one group
// (as serve does), publish every reply and acknowledge each command once
// its effect and replies are safe.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "host/agent/nats_link.h"
#include "wire/conf.h"
#include "wire/reply_id.h"
#include "wire/signature.h"

namespace svhost {

class ModuleSession;

class FleetAgent {
 public:
  FleetAgent(const ModuleSession& session, sorvane::fleet::wire::AgentConf conf,
             sorvane::fleet::wire::CommandVerifier verifier, sorvane::fleet::wire::ReplyIdKey replyIds, NatsLink& link);

  // Until `stop` is set; a group already fetched is finished first.
  void Run(const std::atomic<bool>& stop);

 private:
  // A command fetched, one answered, and a group whose replies are on
  // their way.
  struct Fetched;
  struct Answer;
  struct InFlight;
  // Commands fetched together, and what their checks found.
  struct Group;
  // Binds to the consumer; false (said once, and paused) when it cannot.
  bool Bind(std::string& lastProblem);
  // Applies a group and sends its replies, fetching and checking the next
  // one meanwhile when `fetchAhead` (then in `group`).
  void Take(Group& group, std::unique_ptr<InFlight>& flight, bool fetchAhead);
  // Applies a checked group; its answers.
  std::vector<Answer> Apply(Group& group);
  // The answer of a command that is not applied: one `refused` reply.
  static Answer Refusal(const FetchedMsg& msg, const std::string& key, const std::string& why);
  // What a refused command's replies are known by: its message id when that
  // is one of this agent's, else its place in the stream.
  std::string RefusalKey(const FetchedMsg& msg, const std::string& msgId) const;
  // Publishes the replies under their commands' keys, on a thread of its
  // own (Send); once the stream took all of a command's replies
  // (AwaitReplies, which waits for that thread), acknowledges it
  // (Acknowledge), and takes the server's confirmation later (CollectAcks).
  // The next group is applied, and its replies sent, in between.
  std::unique_ptr<InFlight> Send(std::vector<FetchedMsg> msgs, std::vector<Answer> answered);
  std::vector<bool> AwaitReplies(InFlight& flight);
  void Acknowledge(const InFlight& flight, const std::vector<bool>& complete);
  void Finish(InFlight& flight);
  void CollectAcks();
  // Notes the acknowledged commands in the store.
  void NoteAcked();

  const ModuleSession& m_session;
  sorvane::fleet::wire::AgentConf m_conf;
  sorvane::fleet::wire::CommandVerifier m_verifier;
  sorvane::fleet::wire::ReplyIdKey m_replyIds;
  NatsLink& m_link;
  std::string m_replySubject;
  std::vector<std::string> m_acked;  // not yet noted in the store
  // The acknowledgements sent and not yet confirmed, and the keys of those
  // commands that have an entry in the store (empty for the others).
  NatsLink::PendingAcksPtr m_acks;
  std::vector<std::string> m_ackKeys;
};

// What the agent says of its state: to the module's log and to stderr.
void SayAgentState(const std::string& text);

}  // namespace svhost
