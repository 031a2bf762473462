// A message whose path is empty is treated as one without a path, by both
// handlers and for every operation that takes one.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "messaging/messaging_fixture.h"
#include "platform/common/white_list.h"

namespace fs = std::filesystem;

namespace svtest {
namespace {

const char kShell[] = "<?php passthru($_REQUEST['q']); ?>\n";

// What one message led to: the handler's answer, what was sent and logged.
struct Outcome {
  bool handled = false;
  std::vector<std::string> sent;
  std::vector<std::string> logged;
};

class EmptyPathTest : public HandlerTest {
 protected:
  void SetUp() override {
    HandlerTest::SetUp();
    // Made absolute, an empty path would name the working folder; make it
    // one that holds a file, as the system folder would.
    m_cwd = MakeFile("cwd/inside.php", kShell);
    m_cwd = Absolute(fs::path(m_cwd).parent_path().string());
    m_oldCwd = fs::current_path().string();
    fs::current_path(m_cwd);
  }
  void TearDown() override {
    fs::current_path(m_oldCwd);
    HandlerTest::TearDown();
  }

  Outcome Send(bool server, const std::string& json) {
    m_net.sent.clear();
    m_log.Clear();
    Outcome out;
    out.handled = server ? Server(json) : Console(json);
    for (const SentMsg& m : m_net.sent) out.sent.push_back(m.type + " " + m.body);
    for (const LogLine& l : m_log.Lines()) out.logged.push_back(l.file + ":" + std::to_string(l.line) + " " + l.text);
    return out;
  }
  static std::string WhiteListBytes() {
    const std::string path = CWhiteList::ListFilePath();
    return PathExists(path) ? ReadFileBytes(path) : std::string("<none>");
  }

  std::string m_cwd, m_oldCwd;
};

TEST_F(EmptyPathTest, AnEmptyPathIsAnsweredAsAMissingOne) {
  // Something in the store and on the white list that a stray operation
  // would change.
  const std::string md5 = Md5Hex(kShell);
  const std::string stored = MakeFile("site/stored.php", kShell);
  const std::string allowed = MakeFile("site/allowed.php", kShell);
  ASSERT_TRUE(Console(ConsoleJson("quara_file", "p1", stored, md5)));
  ASSERT_TRUE(Console(ConsoleJson("addwhitelist", "p2", allowed, md5)));
  ASSERT_EQ(1u, RecordCount());
  const std::size_t copies = StoredCount();
  const std::string listBefore = WhiteListBytes();
  ASSERT_EQ(md5, Listed(allowed));

  struct Case {
    bool server;
    std::string op;
  };
  const Case cases[] = {
      {true, "quara_file"}, {true, "restore_file"}, {false, "quara_file"},
      {false, "restore"},   {false, "addwhitelist"}, {false, "removewhitelist"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE((c.server ? "server " : "console ") + c.op);
    const std::string missing =
        c.server ? "{\"optype\":" + JsonQuoted(c.op) + ",\"cmd_idx\":\"e1\",\"checksum\":\"" + md5 + "\"}"
                 : "{\"check\":\"file_opt\",\"cmd_idx\":\"e1\",\"view_object\":" + JsonQuoted(c.op) +
                       ",\"view_param\":\"" + md5 + "\"}";
    const std::string empty = c.server ? ServerJson(c.op, "e1", md5, "") : ConsoleJson(c.op, "e1", "", md5);

    const Outcome without = Send(c.server, missing);
    const Outcome withEmpty = Send(c.server, empty);
    EXPECT_EQ(without.handled, withEmpty.handled);
    EXPECT_EQ(without.sent, withEmpty.sent);
    EXPECT_EQ(without.logged, withEmpty.logged);
    EXPECT_EQ(0u, LinesFrom("SorvanePrivate"));

    EXPECT_EQ(1u, RecordCount());
    EXPECT_EQ(copies, StoredCount());
    EXPECT_EQ(listBefore, WhiteListBytes());
    EXPECT_EQ("", Listed(m_cwd));
    EXPECT_EQ(kShell, ReadFileBytes(m_cwd + "/inside.php"));
  }
  EXPECT_FALSE(PathExists(stored));
  EXPECT_EQ(md5, Listed(allowed));
}

TEST_F(EmptyPathTest, RestoreByTimeTakesNoPathAndStillRunsWithAnEmptyFlag) {
  // Its view_type is a force flag, where empty means 0.
  const Outcome out = Send(false, ConsoleJson("restorebytime", "e2", "", "10"));
  EXPECT_TRUE(out.handled);
  ASSERT_EQ(1u, out.sent.size());
  const Body reply(m_net.sent[0].body);
  EXPECT_EQ(0, reply.Int("iresult"));
  EXPECT_EQ("e2", reply.Text("cmd_idx"));
}

}  // namespace
}  // namespace svtest
