// The store is set up only below folders that nobody but the system and
// the agent can change; the descriptors judged are the test's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "platform/oru/install_trust.h"
#include "platform/oru/log_message.h"
#include "store/store_fixture.h"

namespace svtest {
namespace {

using oru::AceModel;
using oru::SecurityModel;

const char kSystem[] = "S-1-5-18";
const char kAdmins[] = "S-1-5-32-544";
const char kUsers[] = "S-1-5-32-545";
constexpr std::uint32_t kFullControl = 0x001F01FF, kReadExecute = 0x001200A9;
constexpr std::uint32_t kAddFile = 0x2, kDelete = 0x10000;

// A path as the walk may show it: either separator, any case, no trailing
// separator.
std::string Key(std::string path) {
  std::replace(path.begin(), path.end(), '\\', '/');
  std::transform(path.begin(), path.end(), path.begin(), [](unsigned char c) { return std::tolower(c); });
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

SecurityModel SystemOnly() {
  return SecurityModel{kAdmins,
                       true,
                       {AceModel{true, kSystem, kFullControl}, AceModel{true, kAdmins, kFullControl},
                        AceModel{true, kUsers, kReadExecute}}};
}

class AgentPathTest : public ::testing::Test {
 protected:
  void SetUp() override { m_sorvane = CSingleton<CSorvane>::NewInstance(); }
  void TearDown() override {
    oru::SetPathSecurityForTesting(nullptr);
    ShutDownModule(m_sorvane);
  }
  // Every folder is the system's, but `folder`, whose users get `rights`.
  void UsersMayOn(const std::string& folder, std::uint32_t rights) {
    oru::SetPathSecurityForTesting([target = Key(folder), rights](const std::string& at, SecurityModel& model) {
      model = SystemOnly();
      if (Key(at) == target) model.aces.push_back(AceModel{true, kUsers, rights});
      return true;
    });
  }
  bool Refused() const {
    for (const LogLine& l : m_log.Lines()) {
      if (l.level == oru::OruLogError && l.text.find("agent folder") != std::string::npos &&
          l.text.find("which another user can change: the store is not set up") != std::string::npos) {
        return true;
      }
    }
    return false;
  }

  TempAgent m_agent;
  LogRecorder m_log;
  CSorvane* m_sorvane = nullptr;
};

TEST_F(AgentPathTest, AFolderAboveTheAgentThatUsersMayRenameRefusesTheSetUp) {
  UsersMayOn(m_agent.Root(), kDelete);
  EXPECT_FALSE(m_sorvane->Init());
  EXPECT_TRUE(Refused());
  EXPECT_FALSE(PathExists(m_agent.StoreRoot() + "/vestradb")) << "nothing is made below a changeable folder";
}

// Making a folder beside the agent's displaces nothing on its path (a
// volume root lets every user do so); in the agent's own folder it could.
TEST_F(AgentPathTest, UsersMayAddEntriesAboveTheAgent) {
  UsersMayOn(m_agent.Root(), kAddFile);
  EXPECT_TRUE(m_sorvane->Init());
  EXPECT_FALSE(Refused());
}

TEST_F(AgentPathTest, UsersMayNotAddEntriesInTheAgentsFolder) {
  UsersMayOn(m_agent.AgentDir(), kAddFile);
  EXPECT_FALSE(m_sorvane->Init());
  EXPECT_TRUE(Refused());
}

}  // namespace
}  // namespace svtest
