#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/temp_agent.h"
#include "wire/conf.h"
#include "wire/file_io.h"
#include "wire/signature.h"

namespace w = sorvane::fleet::wire;

namespace {

class FleetConfFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = svtest::MakeTempDir();
    auto key = w::GenerateSigningKey();
    ASSERT_TRUE(key) << key.error();
    key_ = key->public_base64;
  }
  void TearDown() override { svtest::RemoveTree(dir_); }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  std::string dir_;
  std::string key_;
};

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

}  // namespace

TEST_F(FleetConfFiles, AgentConfRoundTripsThroughItsFile) {
  w::AgentConf conf{"web-1", {"tls://127.0.0.1:4222", "tls://127.0.0.1:4223"}, key_};
  const std::string path = Path("agent.conf");
  ASSERT_TRUE(w::WriteNewFile(path, w::FormatAgentConf(conf), 0644));
  EXPECT_EQ(ModeOf(path), 0644u);
  auto back = w::ReadAgentConf(path);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->id, conf.id);
  EXPECT_EQ(back->servers, conf.servers);
  EXPECT_EQ(back->management_key, conf.management_key);
  // Created only exclusively: an existing name is never overwritten.
  EXPECT_FALSE(w::WriteNewFile(path, "x", 0644));
  EXPECT_EQ(svtest::ReadFileBytes(path), w::FormatAgentConf(conf));
}

TEST_F(FleetConfFiles, FleetConfRoundTripsAndIsReplacedWhole) {
  w::FleetConf conf{3, 24000, {"a", "b"}};
  const std::string path = Path("fleet.conf");
  ASSERT_TRUE(w::WriteNewFile(path, w::FormatFleetConf(conf), 0644));
  conf.agents.push_back("c");
  ASSERT_TRUE(w::ReplaceFile(path, w::FormatFleetConf(conf), 0640));
  EXPECT_EQ(ModeOf(path), 0640u);
  auto back = w::ReadFleetConf(path);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->nodes, 3);
  EXPECT_EQ(back->port, 24000);
  EXPECT_EQ(back->agents, (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(FleetConfFiles, ReadingRefusesWhatIsNotExactlyTheKeys) {
  const std::string good = "id=web-1\nservers=tls://127.0.0.1:4222\nmanagement_key=" + key_ + "\n";
  ASSERT_TRUE(w::ParseAgentConf(good, "a.conf"));
  struct Case {
    std::string text;
    std::string error;  // a part of the message
  } cases[] = {
      {good + "colour=blue\n", "a.conf: line 4: unknown key 'colour'"},
      {"id=web-1\nmanagement_key=" + key_ + "\n", "a.conf: missing key 'servers'"},
      {good + "id=web-2\n", "line 4: key 'id' repeated"},
      {good + "just words\n", "line 4: not key=value"},
      {"id=web.1\nservers=tls://h:1\nmanagement_key=" + key_ + "\n", "id 'web.1'"},
      {"id=web-1\nservers=nats://h:1\nmanagement_key=" + key_ + "\n", "server 'nats://h:1'"},
      {"id=web-1\nservers=\nmanagement_key=" + key_ + "\n", "servers is empty"},
      {"id=web-1\nservers=tls://h:1\nmanagement_key=AAAA\n", "32-byte"},
      {"id=web-1\nservers=tls://h:1\nmanagement_key=@@@@\n", "not base64"},
  };
  for (const Case& c : cases) {
    auto conf = w::ParseAgentConf(c.text, "a.conf");
    ASSERT_FALSE(conf) << c.text;
    EXPECT_NE(conf.error().find(c.error), std::string::npos) << conf.error();
  }

  Case fleet_cases[] = {
      {"nodes=3\nport=4222\n", "f.conf: missing key 'agents'"},
      {"nodes=3\nport=4222\nagents=a\nextra=1\n", "unknown key 'extra'"},
      {"nodes=x\nport=4222\nagents=a\n", "nodes 'x' is not a number"},
      {"nodes=0\nport=4222\nagents=a\n", "nodes must be 1 to 5"},
      {"nodes=3\nport=65500\nagents=a\n", "port must leave room"},
      {"nodes=3\nport=4222\nagents=a,a\n", "agent id 'a' repeated"},
      {"nodes=3\nport=4222\nagents=a,,b\n", "agent id ''"},
      {"nodes=3\nport=4222\nagents=\n", "agents is empty"},
  };
  for (const Case& c : fleet_cases) {
    auto conf = w::ParseFleetConf(c.text, "f.conf");
    ASSERT_FALSE(conf) << c.text;
    EXPECT_NE(conf.error().find(c.error), std::string::npos) << conf.error();
  }
}

TEST_F(FleetConfFiles, ReadingRefusesALinkAndAMissingFile) {
  const std::string real = Path("real.conf");
  ASSERT_TRUE(w::WriteNewFile(real, w::FormatFleetConf({3, 4222, {"a"}}), 0644));
  ASSERT_EQ(::symlink(real.c_str(), Path("link.conf").c_str()), 0);
  EXPECT_FALSE(w::ReadFleetConf(Path("link.conf")));
  EXPECT_FALSE(w::WriteNewFile(Path("link.conf"), "x", 0644));
  auto missing = w::ReadFleetConf(Path("none.conf"));
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("none.conf"), std::string::npos);
}
