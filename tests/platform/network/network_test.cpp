/*
 * Sends messages through the shared network object and checks that a registered sink receives
 * them, or that the log does when none is set.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/network/network.h"
#include "support/log_recorder.h"

namespace {

struct Sent {
  std::string type, body, dest;
  int priority, flags;
};

// ctx is the vector given at registration. Each push builds Sent's own strings, so a record
// outlives the arguments it came from.
void Record(void* ctx, const std::string& type, const std::string& body, const std::string& dest, int priority,
            int flags) {
  static_cast<std::vector<Sent>*>(ctx)->push_back({type, body, dest, priority, flags});
}

TEST(NetWork, TheSinkReceivesCopiesOfEveryArgument) {
  std::vector<Sent> sent;
  SetNetWorkSink(&Record, &sent);
  INetWorkInterface* net = GetNetWorkInstance();
  ASSERT_NE(nullptr, net);
  EXPECT_EQ(net, GetNetWorkInstance());  // one shared object
  {
    std::string type = "T_MSG_CMD_RSP", body = "{\"iresult\":1}", dest;
    EXPECT_TRUE(net->SendMsg(type, body, dest, 2, 0));
  }  // the sender's strings are gone; what the sink kept must not be
  // The registered pointer refers to the local vector, so it is withdrawn before the assertion
  // below can end the test early.
  SetNetWorkSink(nullptr, nullptr);
  ASSERT_EQ(1u, sent.size());
  EXPECT_EQ("T_MSG_CMD_RSP", sent[0].type);
  EXPECT_EQ("{\"iresult\":1}", sent[0].body);
  EXPECT_EQ("", sent[0].dest);
  EXPECT_EQ(2, sent[0].priority);
  EXPECT_EQ(0, sent[0].flags);
}

TEST(NetWork, WithoutASinkTheMessageGoesToTheLog) {
  svtest::LogRecorder log;
  // Clears whatever sink is set, so the result does not depend on which tests ran before.
  SetNetWorkSink(nullptr, nullptr);
  EXPECT_FALSE(GetNetWorkInstance()->SendMsg("T_MSG_WARN", "{\"warn_type\":\"DEL_WEB_SHELL\"}", "", 2, 0));
  EXPECT_TRUE(log.HasText("no sink, message T_MSG_WARN: {\"warn_type\":\"DEL_WEB_SHELL\"}"));
}

}  // namespace
