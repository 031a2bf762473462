#include <gtest/gtest.h>

#include "wire/names.h"
#include "wire/reply_id.h"

namespace w = sorvane::fleet::wire;

TEST(FleetNames, AgentIds) {
  struct Case {
    const char* id;
    bool valid;
  } cases[] = {
      {"a", true},
      {"web-01", true},
      {"Host_9", true},
      {"abcdefghijklmnopqrstuvwxyz012345", true},    // 32
      {"abcdefghijklmnopqrstuvwxyz0123456", false},  // 33
      {"", false},
      {"a.b", false},  // a subject token separator
      {"a*", false},
      {"a>", false},
      {"a b", false},
      {"../x", false},
      {"a/b", false},
      {"caf\xc3\xa9", false},
  };
  for (const Case& c : cases) EXPECT_EQ(w::IsValidAgentId(c.id), c.valid) << c.id;
}

TEST(FleetNames, SubjectsAndConsumerOfAnAgent) {
  EXPECT_EQ(w::CommandSubject("web-1"), "sorvane.cmd.web-1");
  EXPECT_EQ(w::ReplySubject("web-1"), "sorvane.reply.web-1");
  EXPECT_EQ(w::ConsumerName("web-1"), "agent-web-1");
  EXPECT_EQ(w::AgentUser("web-1"), "agent-web-1");
  EXPECT_EQ(w::InboxPrefix("web-1"), "_INBOX_web-1");
  EXPECT_EQ(w::ConsumerNextSubject("web-1"), "$JS.API.CONSUMER.MSG.NEXT.SORVANE_COMMANDS.agent-web-1");
  EXPECT_EQ(w::ConsumerInfoSubject("web-1"), "$JS.API.CONSUMER.INFO.SORVANE_COMMANDS.agent-web-1");
  EXPECT_EQ(w::AckSubjects("web-1"), "$JS.ACK.SORVANE_COMMANDS.agent-web-1.>");
}

TEST(FleetNames, MessageIds) {
  EXPECT_EQ(w::FormatMessageId("web-1", 42), "web-1.42");
  std::optional<w::MessageId> id = w::ParseMessageId(w::FormatMessageId("a_b-c", 18446744073709551615u));
  ASSERT_TRUE(id);
  EXPECT_EQ(id->agent, "a_b-c");
  EXPECT_EQ(id->seq, 18446744073709551615u);

  const char* bad[] = {"",       "web",    "web.",   ".1",     "web.0", "web.01",
                       "web.-1", "web.+1", "web.1x", "web.1 ", "a.b.1", "web.18446744073709551616",
                       "we b.1", "web.1/0"};
  for (const char* text : bad) EXPECT_FALSE(w::ParseMessageId(text)) << text;
}

TEST(FleetNames, ReplyIdsOnlyTheirAgentCanForm) {
  const auto web1 = w::ReplyIdKey::FromKeyBytes("-----BEGIN PRIVATE KEY-----\nweb-1\n");
  const auto web2 = w::ReplyIdKey::FromKeyBytes("-----BEGIN PRIVATE KEY-----\nweb-2\n");
  const std::string id = web1.MessageId("web-1.7", 0);
  ASSERT_EQ(id.rfind("web-1.7/0/", 0), 0u) << id;
  EXPECT_EQ(id.size(), std::string("web-1.7/0/").size() + 32);
  // The same on every delivery, so that the stream drops a reply sent again.
  EXPECT_EQ(web1.MessageId("web-1.7", 0), id);
  EXPECT_NE(web2.MessageId("web-1.7", 0), id);
  EXPECT_NE(web1.MessageId("web-1.7", 1), id);
  EXPECT_NE(web1.MessageId("web-1.8", 0), id);
}
