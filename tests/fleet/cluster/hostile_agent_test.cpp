// An agent with a valid certificate of its own, web-2, against web-1's
// commands and replies and against the fleet's streams and consumers; and
// clients that have no certificate of the fleet.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <thread>

#include "fleet/support/agent_pull.h"
#include "fleet/support/fleet_fixture.h"
#include "support/temp_agent.h"
#include "wire/conf.h"
#include "wire/layout.h"
#include "wire/names.h"
#include "wire/reply_id.h"

namespace w = sorvane::fleet::wire;
using namespace svtest::fleet;

namespace {

class FleetHostileAgent : public FleetFixture {
 protected:
  void SetUp() override {
    FleetFixture::SetUp();
    if (HasFatalFailure()) return;
    svtest::ProgramRun run = Fleet({"provision"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
  }

  // Names of the streams, and of the consumers on the command stream, as
  // the management sees them.
  std::vector<std::string> StreamNames();
  std::vector<std::string> ConsumerNames();
};

std::vector<std::string> FleetHostileAgent::StreamNames() {
  std::unique_ptr<NatsClient> mgmt = ConnectManagement();
  std::vector<std::string> names;
  jsStreamNamesList* list = nullptr;
  if (mgmt && js_StreamNames(&list, mgmt->js(), nullptr, nullptr) == NATS_OK) {
    for (int i = 0; i < list->Count; ++i) names.emplace_back(list->List[i]);
  }
  jsStreamNamesList_Destroy(list);
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> FleetHostileAgent::ConsumerNames() {
  std::unique_ptr<NatsClient> mgmt = ConnectManagement();
  std::vector<std::string> names;
  jsConsumerNamesList* list = nullptr;
  if (mgmt &&
      js_ConsumerNames(&list, mgmt->js(), std::string(w::kCommandStream).c_str(), nullptr, nullptr) == NATS_OK) {
    for (int i = 0; i < list->Count; ++i) names.emplace_back(list->List[i]);
  }
  jsConsumerNamesList_Destroy(list);
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

TEST_F(FleetHostileAgent, CannotFetchOrAcknowledgeAnotherAgentsCommands) {
  ASSERT_EQ(Fleet({"send", "web-1", R"({"cmd":"for web-1"})"}).exitCode, 0);
  std::unique_ptr<NatsClient> hostile = ConnectAgent("web-2");
  ASSERT_TRUE(hostile);

  // nats.c may bind without the consumer's info; its pulls are refused.
  std::string error;
  const int errors_at_bind = hostile->PermissionErrors();
  if (SubscriptionPtr bound = BindAgentConsumer(*hostile, "web-1", &error)) {
    EXPECT_TRUE(Fetch(bound.get(), 10, 1000).empty());
  }
  EXPECT_TRUE(hostile->PermissionErrorsAbove(errors_at_bind));

  // A pull request of its own making on web-1's consumer, answered into
  // web-2's own inbox: refused, nothing delivered.
  natsSubscription* raw = nullptr;
  const std::string inbox = w::InboxPrefix("web-2") + ".steal";
  ASSERT_EQ(natsConnection_SubscribeSync(&raw, hostile->nc(), inbox.c_str()), NATS_OK);
  SubscriptionPtr stolen(raw);
  const int errors_before = hostile->PermissionErrors();
  ASSERT_EQ(natsConnection_PublishRequestString(hostile->nc(), w::ConsumerNextSubject("web-1").c_str(), inbox.c_str(),
                                                R"({"batch":10,"expires":1000000000})"),
            NATS_OK);
  ASSERT_TRUE(hostile->Flush());
  natsMsg* got = nullptr;
  EXPECT_EQ(natsSubscription_NextMsg(&got, stolen.get(), 2000), NATS_TIMEOUT);
  natsMsg_Destroy(got);
  EXPECT_TRUE(hostile->PermissionErrorsAbove(errors_before));

  // web-1 takes its command; web-2 acknowledges it under its real ack subject.
  std::unique_ptr<NatsClient> owner = ConnectAgent("web-1");
  ASSERT_TRUE(owner);
  SubscriptionPtr sub = BindAgentConsumer(*owner, "web-1", &error);
  ASSERT_TRUE(sub) << error;
  std::vector<MsgPtr> msgs = Fetch(sub.get(), 1, 5000);
  ASSERT_EQ(msgs.size(), 1u);
  const std::string ack_subject = natsMsg_GetReply(msgs[0].get());
  ASSERT_EQ(ack_subject.rfind("$JS.ACK.SORVANE_COMMANDS.agent-web-1.", 0), 0u) << ack_subject;
  const int errors_at_ack = hostile->PermissionErrors();
  ASSERT_EQ(natsConnection_PublishString(hostile->nc(), ack_subject.c_str(), "+ACK"), NATS_OK);
  EXPECT_TRUE(hostile->PermissionErrorsAbove(errors_at_ack));
  svtest::ProgramRun status = Fleet({"status"});
  EXPECT_EQ(status.out, "web-1\tpending 1\tunacknowledged 1\nweb-2\tpending 0\tunacknowledged 0\n");
}

TEST_F(FleetHostileAgent, CannotListenWhereAnotherAgentsCommandsPass) {
  std::unique_ptr<NatsClient> hostile = ConnectAgent("web-2");
  ASSERT_TRUE(hostile);
  // The command subject, the other agent's inbox (where its fetches are
  // delivered) and everything.
  std::vector<SubscriptionPtr> subs;
  for (const std::string& subject : {w::CommandSubject("web-1"), w::InboxPrefix("web-1") + ".>", std::string(">")}) {
    const int before = hostile->PermissionErrors();
    natsSubscription* raw = nullptr;
    ASSERT_EQ(natsConnection_SubscribeSync(&raw, hostile->nc(), subject.c_str()), NATS_OK);
    subs.emplace_back(raw);
    EXPECT_TRUE(hostile->PermissionErrorsAbove(before)) << subject;
  }
  ASSERT_EQ(Fleet({"send", "web-1", R"({"cmd":"for web-1"})"}).exitCode, 0);
  std::unique_ptr<NatsClient> owner = ConnectAgent("web-1");
  ASSERT_TRUE(owner);
  std::string error;
  SubscriptionPtr own = BindAgentConsumer(*owner, "web-1", &error);
  ASSERT_TRUE(own) << error;
  ASSERT_EQ(Fetch(own.get(), 1, 5000).size(), 1u);
  for (const SubscriptionPtr& sub : subs) {
    natsMsg* got = nullptr;
    EXPECT_NE(natsSubscription_NextMsg(&got, sub.get(), 300), NATS_OK);
    natsMsg_Destroy(got);
  }

  // Nor read the stream's messages through the API.
  jsOptions quick;
  jsOptions_Init(&quick);
  quick.Wait = 1500;
  natsMsg* stored = nullptr;
  EXPECT_NE(js_GetMsg(&stored, hostile->js(), std::string(w::kCommandStream).c_str(), 1, &quick, nullptr), NATS_OK);
  natsMsg_Destroy(stored);
}

TEST_F(FleetHostileAgent, CannotPublishRepliesAsAnother) {
  std::unique_ptr<NatsClient> hostile = ConnectAgent("web-2");
  ASSERT_TRUE(hostile);
  natsMsg* raw = nullptr;
  const std::string subject = w::ReplySubject("web-1");
  ASSERT_EQ(natsMsg_Create(&raw, subject.c_str(), nullptr, "{}", 2), NATS_OK);
  MsgPtr msg(raw);
  natsMsgHeader_Set(raw, std::string(w::kHeaderMsgId).c_str(), "web-1.1/0");
  natsMsgHeader_Set(raw, std::string(w::kHeaderCommand).c_str(), "web-1.1");
  natsMsgHeader_Set(raw, std::string(w::kHeaderType).c_str(), "quarantine");
  const int before = hostile->PermissionErrors();
  ASSERT_EQ(natsConnection_PublishMsg(hostile->nc(), raw), NATS_OK);
  EXPECT_TRUE(hostile->PermissionErrorsAbove(before));
  svtest::ProgramRun run = Fleet({"replies", "web-1"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "");
}

// The reply stream drops an id it holds, whoever sent it: another agent's
// ids, published first on the hostile agent's own subject, must not take
// the place of that agent's replies.
TEST_F(FleetHostileAgent, CannotSuppressAnothersRepliesByTakingTheirIds) {
  std::unique_ptr<NatsClient> hostile = ConnectAgent("web-2");
  std::unique_ptr<NatsClient> owner = ConnectAgent("web-1");
  ASSERT_TRUE(hostile && owner);
  auto own_key = w::ReplyIdKey::FromKeyFile(AgentIdentity(dir_, "web-1").key);
  auto hostile_key = w::ReplyIdKey::FromKeyFile(AgentIdentity(dir_, "web-2").key);
  ASSERT_TRUE(own_key && hostile_key);
  auto publish = [](NatsClient& c, const std::string& agent, const std::string& msg_id) {
    natsMsg* raw = nullptr;
    EXPECT_EQ(natsMsg_Create(&raw, w::ReplySubject(agent).c_str(), nullptr, "{}", 2), NATS_OK);
    MsgPtr msg(raw);
    natsMsgHeader_Set(raw, std::string(w::kHeaderMsgId).c_str(), msg_id.c_str());
    natsMsgHeader_Set(raw, std::string(w::kHeaderCommand).c_str(), "web-1.1");
    natsMsgHeader_Set(raw, std::string(w::kHeaderType).c_str(), "quarantine");
    jsPubAck* raw_ack = nullptr;
    EXPECT_EQ(js_PublishMsg(&raw_ack, c.js(), raw, nullptr, nullptr), NATS_OK);
    sorvane::fleet::PubAckPtr ack(raw_ack);
    return ack && ack->Duplicate;
  };
  // Every id the hostile agent can form for web-1's first reply.
  EXPECT_FALSE(publish(*hostile, "web-2", "web-1.1/0"));
  EXPECT_FALSE(publish(*hostile, "web-2", hostile_key->MessageId("web-1.1", 0)));
  EXPECT_FALSE(publish(*owner, "web-1", own_key->MessageId("web-1.1", 0)));
  // Sent again by its agent, the reply is dropped: one copy in the stream.
  EXPECT_TRUE(publish(*owner, "web-1", own_key->MessageId("web-1.1", 0)));
  svtest::ProgramRun run = Fleet({"replies", "web-1"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "web-1.1\tquarantine\t{}\n");
  // What the hostile agent put on its own subject is no reply of its own.
  run = Fleet({"replies", "web-2"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "");
}

TEST_F(FleetHostileAgent, CannotCreateChangeOrDeleteStreamsAndConsumers) {
  std::unique_ptr<NatsClient> hostile = ConnectAgent("web-2");
  ASSERT_TRUE(hostile);
  jsOptions quick;
  jsOptions_Init(&quick);
  quick.Wait = 1500;  // a refused request only times out
  const std::string commands(w::kCommandStream), replies(w::kReplyStream);

  jsStreamConfig evil;
  jsStreamConfig_Init(&evil);
  evil.Name = "EVIL";
  const char* subjects[] = {"evil.>"};
  evil.Subjects = subjects;
  evil.SubjectsLen = 1;
  jsStreamInfo* si = nullptr;
  EXPECT_NE(js_AddStream(&si, hostile->js(), &evil, &quick, nullptr), NATS_OK);
  jsStreamInfo_Destroy(si);
  si = nullptr;

  jsStreamConfig change;
  jsStreamConfig_Init(&change);
  change.Name = commands.c_str();
  const char* cmd_subjects[] = {"sorvane.cmd.*"};
  change.Subjects = cmd_subjects;
  change.SubjectsLen = 1;
  change.Replicas = 1;
  EXPECT_NE(js_UpdateStream(&si, hostile->js(), &change, &quick, nullptr), NATS_OK);
  jsStreamInfo_Destroy(si);
  EXPECT_NE(js_PurgeStream(hostile->js(), commands.c_str(), &quick, nullptr), NATS_OK);
  EXPECT_NE(js_DeleteStream(hostile->js(), replies.c_str(), &quick, nullptr), NATS_OK);

  jsConsumerConfig cc;
  jsConsumerConfig_Init(&cc);
  cc.Durable = "evil";
  cc.FilterSubject = "sorvane.cmd.web-1";
  cc.AckPolicy = js_AckExplicit;
  jsConsumerInfo* ci = nullptr;
  EXPECT_NE(js_AddConsumer(&ci, hostile->js(), commands.c_str(), &cc, &quick, nullptr), NATS_OK);
  jsConsumerInfo_Destroy(ci);
  ci = nullptr;
  // Not even its own consumer: a longer ack wait, or another filter.
  cc.Durable = "agent-web-2";
  cc.FilterSubject = "sorvane.cmd.web-1";
  EXPECT_NE(js_UpdateConsumer(&ci, hostile->js(), commands.c_str(), &cc, &quick, nullptr), NATS_OK);
  jsConsumerInfo_Destroy(ci);
  EXPECT_NE(js_DeleteConsumer(hostile->js(), commands.c_str(), "agent-web-1", &quick, nullptr), NATS_OK);
  EXPECT_NE(js_DeleteConsumer(hostile->js(), commands.c_str(), "agent-web-2", &quick, nullptr), NATS_OK);

  EXPECT_EQ(StreamNames(), (std::vector<std::string>{commands, replies}));
  EXPECT_EQ(ConsumerNames(), (std::vector<std::string>{"agent-web-1", "agent-web-2"}));
  std::unique_ptr<NatsClient> mgmt = ConnectManagement();
  ASSERT_TRUE(mgmt);
  jsConsumerInfo* own = nullptr;
  ASSERT_EQ(js_GetConsumerInfo(&own, mgmt->js(), commands.c_str(), "agent-web-2", nullptr, nullptr), NATS_OK);
  EXPECT_EQ(std::string(own->Config->FilterSubject), "sorvane.cmd.web-2");
  jsConsumerInfo_Destroy(own);
}

// A pull request's reply subject is not checked against permissions: the
// server delivers the agent's own commands wherever it names. Into API
// subjects that changes nothing; into another agent's subjects it is no
// command for that agent and no reply of it.
TEST_F(FleetHostileAgent, OwnCommandsDeliveredElsewhereChangeNothing) {
  const char* targets[] = {"$JS.API.STREAM.DELETE.SORVANE_REPLIES",
                           "$JS.API.CONSUMER.DELETE.SORVANE_COMMANDS.agent-web-1", "sorvane.reply.web-1",
                           "sorvane.cmd.web-1"};
  for (std::size_t i = 0; i < std::size(targets); ++i) {
    ASSERT_EQ(Fleet({"send", "web-2", R"({"cmd":"for web-2"})"}).exitCode, 0);
  }
  std::unique_ptr<NatsClient> hostile = ConnectAgent("web-2");
  ASSERT_TRUE(hostile);
  for (const char* target : targets) {
    ASSERT_EQ(natsConnection_PublishRequestString(hostile->nc(), w::ConsumerNextSubject("web-2").c_str(), target,
                                                  R"({"batch":1,"no_wait":true})"),
              NATS_OK);
    ASSERT_TRUE(hostile->Flush());
  }
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_EQ(StreamNames(), (std::vector<std::string>{"SORVANE_COMMANDS", "SORVANE_REPLIES"}));
  EXPECT_EQ(ConsumerNames(), (std::vector<std::string>{"agent-web-1", "agent-web-2"}));
  svtest::ProgramRun run = Fleet({"replies", "web-1"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "");

  // Whatever reached web-1's subject is refused by web-1 itself.
  ASSERT_EQ(Fleet({"send", "web-1", R"({"cmd":"for web-1"})"}).exitCode, 0);
  auto key = ManagementKeyOf(dir_, "web-1");
  ASSERT_TRUE(key);
  std::unique_ptr<NatsClient> owner = ConnectAgent("web-1");
  ASSERT_TRUE(owner);
  std::string error;
  SubscriptionPtr sub = BindAgentConsumer(*owner, "web-1", &error);
  ASSERT_TRUE(sub) << error;
  int accepted = 0;
  for (MsgPtr& msg : Fetch(sub.get(), 10, 3000)) {
    auto checked = w::CheckCommand(*key, "web-1", CommandHeadersOf(msg.get()), Body(msg.get()));
    if (checked) {
      ++accepted;
      EXPECT_EQ(Body(msg.get()), R"({"cmd":"for web-1"})");
    } else {
      EXPECT_NE(checked.error().find("addressed to 'web-2'"), std::string::npos) << checked.error();
    }
  }
  EXPECT_EQ(accepted, 1);
}

TEST_F(FleetHostileAgent, ClientsWithoutAFleetCertificateAreRefused) {
  const ClientIdentity agent = AgentIdentity(dir_, "web-1");
  std::string error;
  // TLS, but no certificate.
  EXPECT_FALSE(ConnectAs(ClientIdentity{"", "", agent.ca, ""}, &error));
  // No TLS at all.
  EXPECT_FALSE(
      NatsClient::Connect({"nats://127.0.0.1:" + std::to_string(cluster_->ClientPort(1))}, ClientIdentity{}, &error));
  // A certificate of another fleet's CA.
  const std::string other = root_ + "/G";
  ASSERT_EQ(RunFleet({"init", other, "--agents", "web-1", "--port", "4222"}, root_).exitCode, 0);
  ClientIdentity foreign = AgentIdentity(other, "web-1");
  foreign.ca = agent.ca;
  EXPECT_FALSE(ConnectAs(foreign, &error));
  // The fleet's own CA, but a name that is no user: a node's certificate.
  const std::string node = w::NodeDir(dir_, 1);
  EXPECT_FALSE(ConnectAs(ClientIdentity{node + "/cert.pem", node + "/key.pem", agent.ca, ""}, &error));
  // The control: the agent's own certificate is let in.
  EXPECT_TRUE(ConnectAs(agent, &error)) << error;
}
