// A message whose path is empty is answered as one whose file is not there,
// by both handlers and for every operation that takes a path, with the
// handler's own log lines and without the store.
#include <cstdint>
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

// Runs its tests from a folder that holds a file, so that an operation which resolved an empty
// path against the working folder would leave visible traces there.
class EmptyPathTest : public HandlerTest {
 protected:
  void SetUp() override {
    HandlerTest::SetUp();
    // Made absolute, an empty path would name the working folder; make it
    // one that holds a file, as the system folder would.
    m_cwd = MakeFile("cwd/inside.php", kShell);
    // m_cwd first held the path of the new file; now it is cut back to the folder, so
    // ".../cwd/inside.php" becomes ".../cwd".
    m_cwd = Absolute(fs::path(m_cwd).parent_path().string());
    m_oldCwd = fs::current_path().string();
    fs::current_path(m_cwd);
  }
  void TearDown() override {
    // The working folder belongs to the whole process, so it is put back before the base class
    // tears down. Windows will not delete a folder that is some process's current one.
    fs::current_path(m_oldCwd);
    HandlerTest::TearDown();
  }

  // Both captures are cleared first, so the outcome describes this one message. They stay filled
  // after the return, and the tests read the reply from m_net.sent.
  Outcome Send(bool server, const std::string& json) {
    m_net.sent.clear();
    m_log.Clear();
    Outcome out;
    out.handled = server ? Server(json) : Console(json);
    for (const SentMsg& m : m_net.sent) out.sent.push_back(m.type + " " + m.body);
    // Gives "CmdQuara:62 ccqu parmobj qf path:". A text that itself begins with a space shows up
    // with two, as in "CmdQuara:87  quara_file path: ...".
    for (const LogLine& l : m_log.Lines()) out.logged.push_back(l.file + ":" + std::to_string(l.line) + " " + l.text);
    return out;
  }
  static std::string WhiteListBytes() {
    const std::string path = CWhiteList::ListFilePath();
    // The marker keeps a list file that does not exist apart from one that is empty, so creating
    // an empty list would count as a change.
    return PathExists(path) ? ReadFileBytes(path) : std::string("<none>");
  }

  std::string m_cwd, m_oldCwd;
};

TEST_F(EmptyPathTest, AnEmptyPathIsAnsweredAsAMissingOne) {
  // Something in the store and on the white list that a stray operation
  // would change.
  const std::string md5 = Md5Hex(kShell);
  // Both files have the same bytes and so the same checksum, which the empty-path messages send as
  // well. A look-up that went by checksum alone would hit this record.
  const std::string stored = MakeFile("site/stored.php", kShell);
  const std::string allowed = MakeFile("site/allowed.php", kShell);
  ASSERT_TRUE(Console(ConsoleJson("quara_file", "p1", stored, md5)));
  ASSERT_TRUE(Console(ConsoleJson("addwhitelist", "p2", allowed, md5)));
  ASSERT_EQ(1u, RecordCount());
  const std::size_t copies = StoredCount();
  const std::string listBefore = WhiteListBytes();
  ASSERT_EQ(md5, Listed(allowed));
  const std::string gone = m_cwd + "/gone.php";

  struct Case {
    bool server;
    std::string op;
    std::int64_t result;
    std::string text;
    std::vector<std::string> logged;
    bool asForAMissingFile;  // the store answers a path without a file alike
  };
  // The same absence is answered differently by the two handlers: a restore without a record is 1
  // with a text from the server handler, but 2 with an empty text from the console one. In the
  // console log lines the empty path leaves three spaces between "path:" and "result".
  const Case cases[] = {
      {true,
       "quara_file",
       0,
       "file not found",
       {"CmdQuara:62 ccqu parmobj qf path:", "CmdQuara:87  quara_file path: iresult:0 err:file not found r:0"},
       true},
      {true,
       "restore_file",
       1,
       "restore_file record not found",
       {"CmdQuara:99 ccqu parmobj qf resf", "CmdQuara:115 restore_file   record not found",
        "CmdQuara:120 restore_file path: iresult:1 err:restore_file record not found r:2"},
       true},
      {false,
       "quara_file",
       0,
       "file not found",
       {"FileOpts:59 Get File Opt:quara_file",
        "FileOpts:365 file opt quara_file  path:   result: 0  error: file not found"},
       true},
      {false,
       "restore",
       2,
       "",
       {"FileOpts:59 Get File Opt:restore", "FileOpts:365 file opt restore  path:   result: 2  error: "},
       true},
      {false,
       "addwhitelist",
       0,
       "opt:addwhitelist err:1 (the path names no file)",
       {"FileOpts:59 Get File Opt:addwhitelist",
        "FileOpts:365 file opt addwhitelist  path:   result: 0  error: opt:addwhitelist err:1 (the path names no "
        "file)"},
       false},
      {false,
       "removewhitelist",
       0,
       "opt:removewhitelist err:1 (the path names no file)",
       {"FileOpts:59 Get File Opt:removewhitelist",
        "FileOpts:365 file opt removewhitelist  path:   result: 0  error: opt:removewhitelist err:1 (the path names "
        "no file)"},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE((c.server ? "server " : "console ") + c.op);
    // The two helpers take path and checksum in opposite order: ServerJson has the checksum first,
    // ConsoleJson the path.
    const std::string empty = c.server ? ServerJson(c.op, "e1", md5, "") : ConsoleJson(c.op, "e1", "", md5);
    const Outcome out = Send(c.server, empty);
    EXPECT_TRUE(out.handled);
    ASSERT_EQ(1u, m_net.sent.size());
    const Body reply(m_net.sent[0].body);
    EXPECT_EQ(c.server ? "T_MSG_CMD_RSP" : "T_MSG_FILEOPT_RSP", m_net.sent[0].type);
    EXPECT_EQ("e1", reply.Text("cmd_idx"));
    EXPECT_EQ(c.result, reply.Int("iresult"));
    EXPECT_EQ(c.text, reply.Text("sresult"));
    if (!c.server) {
      EXPECT_EQ("", reply.Text("filepath"));
    }
    // The whole list is compared, so an extra line fails the case just as a missing one does.
    EXPECT_EQ(c.logged, out.logged);
    // No line from the store's own source, which is how the test sees that the store was not
    // asked.
    EXPECT_EQ(0u, LinesFrom("SorvanePrivate"));

    if (c.asForAMissingFile) {
      // Sends the same operation for a path that was never created, this time through the store,
      // and requires the same code and text. The first reply was parsed before Send() cleared it.
      const std::string missing = c.server ? ServerJson(c.op, "e1", md5, gone) : ConsoleJson(c.op, "e1", gone, md5);
      Send(c.server, missing);
      ASSERT_EQ(1u, m_net.sent.size());
      const Body store(m_net.sent[0].body);
      EXPECT_EQ(store.Int("iresult"), reply.Int("iresult"));
      EXPECT_EQ(store.Text("sresult"), reply.Text("sresult"));
    }

    EXPECT_EQ(1u, RecordCount());
    EXPECT_EQ(copies, StoredCount());
    EXPECT_EQ(listBefore, WhiteListBytes());
    // This folder is what an empty path would turn into if it were made absolute, so a careless
    // addwhitelist would have listed it.
    EXPECT_EQ("", Listed(m_cwd));
    EXPECT_EQ(kShell, ReadFileBytes(m_cwd + "/inside.php"));
  }
  EXPECT_FALSE(PathExists(stored));
  EXPECT_EQ(md5, Listed(allowed));
}

// restorebytime carries its flag in the member where the other operations carry a path, so an
// empty value there must not be answered as a missing file.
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
