/*
 * Drives the quara_file and restore_file commands of the server handler from JSON to outcome: a
 * message goes in through Server(), and the tests then look at the disk, the store's record count,
 * the messages captured in m_net.sent and the lines captured in m_log. Both captures accumulate
 * from call to call, so a test with several commands clears them before the step it judges. A log
 * expectation made with Has() pins the line number as well as the text. One plain TEST needs no
 * fixture: it calls the two functions that turn a store result into the reply's code and text.
 */
#include <cctype>
#include <filesystem>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "messaging/cmd_outcome.h"
#include "messaging/messaging_fixture.h"
#include "store/sorvane_private.h"
#include "support/store_probe.h"

namespace svtest {
namespace {

class CmdQuaraTest : public HandlerTest {};

// Checksums in these tests are taken over exactly these bytes, the final newline included. A file
// that differs from them by one byte would be refused with "md5 not match".
const char kShell[] = "<?php eval($_POST['x']); ?>\n";

TEST_F(CmdQuaraTest, ASuccessfulQuarantineSendsTheReplyThenTheWarning) {
  const std::string path = MakeFile("site/shell.php", kShell);
  // The checksum goes out in upper case although the file's own is lower case, so success here
  // shows that the comparison does not depend on case.
  std::string upper = Md5Hex(kShell);
  // The inner cast matters because std::toupper is undefined for negative values, which a plain
  // char above 0x7f can have.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

  ASSERT_TRUE(Server(ServerJson("quara_file", "42", upper, path)));

  EXPECT_FALSE(PathExists(path));
  EXPECT_EQ(1u, RecordCount());
  // A fatal check, because the lines below index sent[0] and sent[1] and would read past the end
  // if a message were absent.
  ASSERT_EQ(2u, m_net.sent.size());
  EXPECT_EQ("T_MSG_CMD_RSP", m_net.sent[0].type);
  // Comparing the whole body pins the member order and the types too: cmd_idx stays a string,
  // while iresult is a number.
  EXPECT_EQ(R"({"cmd_idx":"42","iresult":1,"sresult":"quara_file ok"})", m_net.sent[0].body);
  EXPECT_EQ("T_MSG_WARN", m_net.sent[1].type);
  const Body warn(m_net.sent[1].body);
  EXPECT_EQ(path, warn.Text("warn_path"));
  EXPECT_EQ(Md5Hex(kShell), warn.Text("warn_md5"));  // lowered before anyone saw it
  EXPECT_EQ(7, warn.Int("warn_level"));

  // The three lines follow one command: 62 on receipt, 68 on success, 87 as the summary. In the
  // summary iresult is the code sent in the reply and r is what the store returned. For a
  // quarantine r:1 means success; the restore summary counts differently.
  EXPECT_TRUE(m_log.Has(4, "CmdQuara", 62, "ccqu parmobj qf path:" + path));
  EXPECT_TRUE(m_log.Has(4, "CmdQuara", 68, "quara_file " + path + " ok"));
  EXPECT_TRUE(m_log.Has(4, "CmdQuara", 87, " quara_file path:" + path + " iresult:1 err:quara_file ok r:1"));
}

// One file with two hard links: quarantining the path that was sent removes that name, while the
// content still has another. The command counts as done (iresult 1), and the rest of the story
// travels in the reply's sresult and the warning's warn_detail.
TEST_F(CmdQuaraTest, AShellWithAnotherNameIsReportedWithTheNameThatRemains) {
  const std::string path = MakeFile("site/shell.php", kShell);
  const std::string other = MakeFile("site/keep.php", "");
  // The placeholder was made to get a usable path in the same folder. It has to go first, since
  // create_hard_link fails when the new name already exists.
  std::filesystem::remove(other);
  std::filesystem::create_hard_link(path, other);

  ASSERT_TRUE(Server(ServerJson("quara_file", "43", Md5Hex(kShell), path)));

  EXPECT_FALSE(PathExists(path));
  ASSERT_EQ(2u, m_net.sent.size());
  const char kDetail[] = "1 other name remains, frozen";
  // The store's detail is appended after "quara_file ok, ", which gives "quara_file ok, 1 other
  // name remains, frozen". The warning carries the detail alone, without that prefix.
  const std::string reply = std::string(R"({"cmd_idx":"43","iresult":1,"sresult":"quara_file ok, )") + kDetail + "\"}";
  EXPECT_EQ(reply, m_net.sent[0].body);
  const Body warn(m_net.sent[1].body);
  EXPECT_EQ(path, warn.Text("warn_path"));
  EXPECT_EQ(kDetail, warn.Text("warn_detail"));
  // With a name left over, the bare "ok" line must not appear, or the log would claim more than
  // was done. The longer line is looked up by its text alone.
  EXPECT_FALSE(m_log.Has(4, "CmdQuara", 68, "quara_file " + path + " ok"));
  EXPECT_TRUE(m_log.HasText("quara_file " + path + " ok, " + kDetail));
}

TEST_F(CmdQuaraTest, AFailedQuarantineReportsTheStoresText) {
  struct Case {
    const char* what;
    bool makeFile;
    std::string checksum;
    std::string text;
  };
  const Case cases[] = {
      {"checksum differs", true, Md5Hex("other bytes"), "md5 not match"},
      {"file missing and not on record", false, Md5Hex(kShell), "file not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Without clearing, the second case would still see the first case's reply, and the count of
    // one below would fail.
    m_net.sent.clear();
    m_log.Clear();
    // The missing file's path is built without creating anything. It is made absolute so that it
    // can be compared as it stands with the path in the log.
    const std::string path = c.makeFile ? MakeFile("site/keep.php", kShell) : Absolute(m_agent.Path("www/none.php"));
    ASSERT_TRUE(Server(ServerJson("quara_file", "7", c.checksum, path)));
    ASSERT_EQ(1u, m_net.sent.size());  // no warning
    EXPECT_EQ("T_MSG_CMD_RSP", m_net.sent[0].type);
    EXPECT_EQ("{\"cmd_idx\":\"7\",\"iresult\":0,\"sresult\":\"" + c.text + "\"}", m_net.sent[0].body);
    // makeFile doubles as the expectation: a file refused for its checksum must still be there,
    // and a missing one must not have been created.
    EXPECT_EQ(c.makeFile, PathExists(path));
    EXPECT_EQ(0u, RecordCount());
    EXPECT_TRUE(m_log.Has(4, "CmdQuara", 87, " quara_file path:" + path + " iresult:0 err:" + c.text + " r:0"));
  }
}

// Three restores in a row, each depending on the state the one before left: a record with its
// copy, no record, and a record without its copy. The quarantine with index 4 sets up the last.
TEST_F(CmdQuaraTest, RestoreOutcomes) {
  const std::string path = MakeFile("site/back.php", kShell);
  const std::string md5 = Md5Hex(kShell);
  ASSERT_TRUE(Server(ServerJson("quara_file", "1", md5, path)));
  m_net.sent.clear();

  ASSERT_TRUE(Server(ServerJson("restore_file", "2", md5, path)));
  EXPECT_EQ(kShell, ReadFileBytes(path));
  ASSERT_EQ(1u, m_net.sent.size());
  EXPECT_EQ(R"({"cmd_idx":"2","iresult":1,"sresult":"restore_file ok"})", m_net.sent[0].body);
  EXPECT_TRUE(m_log.Has(4, "CmdQuara", 99, "ccqu parmobj qf resf"));
  EXPECT_TRUE(m_log.Has(4, "CmdQuara", 109, "restore_file " + path + " ok"));
  // For a restore, r is the store's result code, not a yes or no: r:0 is success here, r:2 means
  // no record and r:4 a missing copy. The reply's iresult is 1 for the first two and 0 for the
  // third.
  EXPECT_TRUE(m_log.Has(4, "CmdQuara", 120, "restore_file path:" + path + " iresult:1 err:restore_file ok r:0"));

  // The same restore again: nothing on record any more, which counts as done.
  m_net.sent.clear();
  ASSERT_TRUE(Server(ServerJson("restore_file", "3", md5, path)));
  ASSERT_EQ(1u, m_net.sent.size());
  EXPECT_EQ(R"({"cmd_idx":"3","iresult":1,"sresult":"restore_file record not found"})", m_net.sent[0].body);
  EXPECT_TRUE(m_log.Has(4, "CmdQuara", 115, "restore_file " + path + "  record not found"));
  EXPECT_TRUE(
      m_log.Has(4, "CmdQuara", 120, "restore_file path:" + path + " iresult:1 err:restore_file record not found r:2"));

  // A record whose stored copy is gone: a failure, which the store leaves
  // without a text, named by its code.
  ASSERT_TRUE(Server(ServerJson("quara_file", "4", md5, path)));
  // The earlier record was used up by the first restore, so emptying the folder takes away the
  // copy that belongs to command 4. The record itself stays in the database.
  CSorvanePrivateProbe probe(CSingleton<CSorvanePrivate>::GetInstance());
  for (const auto& entry : std::filesystem::directory_iterator(probe.QuaraDir())) std::filesystem::remove(entry);
  m_net.sent.clear();
  ASSERT_TRUE(Server(ServerJson("restore_file", "5", md5, path)));
  ASSERT_EQ(1u, m_net.sent.size());
  // The raw string needs the delimiter j because the text contains a closing parenthesis followed
  // by a quote, which would end a plain R"(...)" too early.
  EXPECT_EQ(R"j({"cmd_idx":"5","iresult":0,"sresult":"restore_file err:4 (the stored copy is missing)"})j",
            m_net.sent[0].body);
  EXPECT_TRUE(
      m_log.Has(4, "CmdQuara", 120,
                "restore_file path:" + path + " iresult:0 err:restore_file err:4 (the stored copy is missing) r:4"));
  // A failed restore must not drop the record, which still says where the file came from.
  EXPECT_EQ(1u, RecordCount());
}

// The second argument works both ways: it enters with the store's text and leaves with the text
// for the reply, while the return value becomes iresult.
TEST(CmdOutcome, EveryRowOfTheReplyTable) {
  struct QuaraCase {
    bool stored;
    std::string storeText;
    int code;
    std::string text;
  };
  // On success the leading "quara ok" becomes "quara_file ok" and whatever follows is kept. On
  // failure the text decides: an empty one gives code 1 and "quara_file file not found", while a
  // text such as "md5 not match" gives code 0 and passes through untouched.
  const QuaraCase quara[] = {
      {true, "quara ok", 1, "quara_file ok"},
      {true, "quara ok, 1 other name remains, frozen", 1, "quara_file ok, 1 other name remains, frozen"},
      {true, "quara ok, the name could not be removed (28|No space left on device), frozen", 1,
       "quara_file ok, the name could not be removed (28|No space left on device), frozen"},
      {false, "", 1, "quara_file file not found"},
      {false, "md5 not match", 0, "md5 not match"},
  };
  for (const QuaraCase& c : quara) {
    // A copy, because the call rewrites it and the row's own text is still needed for the failure
    // message.
    std::string text = c.storeText;
    EXPECT_EQ(c.code, sv_messaging::QuaraFileOutcome(c.stored, text)) << c.storeText;
    EXPECT_EQ(c.text, text);
  }
  struct RestoreCase {
    emResotrOptRetCode result;
    int code;
    std::string text;
  };
  // The input text is the same in every row, so the table shows who overwrites it: the two results
  // that count as done put their own words in its place, and the three failures keep it.
  const RestoreCase restore[] = {
      {emRetSuccess, 1, "restore_file ok"},
      {emRetRecordNotFound, 1, "restore_file record not found"},
      {emRetFailed, 0, "store text"},
      {emRetQuaraedFileMissing, 0, "store text"},
      {emRetTargetMd5NotMatch, 0, "store text"},
  };
  for (const RestoreCase& c : restore) {
    std::string text = "store text";
    EXPECT_EQ(c.code, sv_messaging::RestoreFileOutcome(c.result, text)) << c.result;
    EXPECT_EQ(c.text, text);
  }
  // A failure the store left without a text is named by its code.
  const RestoreCase untold[] = {
      {emRetFailed, 0, "restore_file err:1 (a step failed)"},
      {emRetQuaraedFileMissing, 0, "restore_file err:4 (the stored copy is missing)"},
      {emRetTargetMd5NotMatch, 0, "restore_file err:6 (another file is at the path)"},
  };
  for (const RestoreCase& c : untold) {
    std::string text;
    EXPECT_EQ(c.code, sv_messaging::RestoreFileOutcome(c.result, text)) << c.result;
    EXPECT_EQ(c.text, text);
  }
}

// A rejected message makes Server() return false before anything is logged, so a sender gets no
// reply at all, not even a failure.
TEST_F(CmdQuaraTest, RejectedMessagesRunNothingSendNothingLogNothing) {
  const std::string path = MakeFile("site/stay.php", kShell);
  const std::string md5 = Md5Hex(kShell);
  const std::string p = JsonQuoted(path);
  // The decoded path holds a NUL between "stay.php" and ".txt". A file call that takes a C string
  // would stop at the NUL and reach the existing stay.php. std::string(1, '\0') is needed because
  // appending the literal "\0" would add nothing.
  const std::string nulPath = JsonQuoted(path + std::string(1, '\0') + ".txt");
  // In order: optype missing or not a string, other members of the wrong type, the path missing,
  // operation names that are empty, differ in case or are unknown, a path with a NUL, and
  // documents whose root is not an object.
  const std::string cases[] = {
      "{\"cmd_idx\":\"1\",\"checksum\":\"" + md5 + "\",\"webshell_path\":" + p + "}",
      "{\"optype\":1,\"cmd_idx\":\"1\",\"checksum\":\"" + md5 + "\",\"webshell_path\":" + p + "}",
      "{\"optype\":\"quara_file\",\"cmd_idx\":42,\"checksum\":\"" + md5 + "\",\"webshell_path\":" + p + "}",
      "{\"optype\":\"quara_file\",\"cmd_idx\":\"1\",\"checksum\":null,\"webshell_path\":" + p + "}",
      "{\"optype\":\"quara_file\",\"cmd_idx\":\"1\",\"checksum\":\"" + md5 + "\",\"webshell_path\":[" + p + "]}",
      "{\"optype\":\"quara_file\",\"cmd_idx\":\"1\",\"checksum\":\"" + md5 + "\",\"webshell_path\":{}}",
      "{\"optype\":\"quara_file\",\"cmd_idx\":\"1\",\"checksum\":\"" + md5 + "\"}",
      ServerJson("", "1", md5, path),
      ServerJson("QUARA_FILE", "1", md5, path),
      ServerJson("quara_files", "1", md5, path),
      ServerJson("delete_file", "1", md5, path),
      "{\"optype\":\"quara_file\",\"cmd_idx\":\"1\",\"checksum\":\"" + md5 + "\",\"webshell_path\":" + nulPath + "}",
      "[" + ServerJson("quara_file", "1", md5, path) + "]",
      "42",
      "\"quara_file\"",
      "null",
  };
  // Nothing is cleared between the cases, so the checks after the loop cover the whole run: a
  // single stray message, log line or record from any case would show there.
  for (const std::string& json : cases) {
    SCOPED_TRACE(json);
    EXPECT_FALSE(Server(json));
  }
  EXPECT_TRUE(m_net.sent.empty());
  EXPECT_TRUE(m_log.Lines().empty());
  EXPECT_EQ(kShell, ReadFileBytes(path));
  EXPECT_EQ(0u, RecordCount());
  EXPECT_EQ(0u, StoredCount());
}

TEST_F(CmdQuaraTest, WhatIsNotExaminedDoesNotMatter) {
  const std::string path = MakeFile("site/any.php", kShell);
  // Any message type, extra members, a deeply nested one among them, and a
  // repeated member whose first occurrence counts.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  // If the last occurrence won, this would be a restore of /elsewhere. With the first one winning,
  // the file at path is quarantined and the warning names it.
  const std::string json = "{\"optype\":\"quara_file\",\"extra\":" + deep + ",\"cmd_idx\":\"8\",\"checksum\":\"" +
                           Md5Hex(kShell) + "\",\"webshell_path\":" + JsonQuoted(path) +
                           ",\"optype\":\"restore_file\",\"webshell_path\":\"/elsewhere\"}";
  ASSERT_TRUE(Server(json, "ANYTHING"));
  EXPECT_FALSE(PathExists(path));
  ASSERT_EQ(2u, m_net.sent.size());
  EXPECT_EQ(path, Body(m_net.sent[1].body).Text("warn_path"));
}

TEST_F(CmdQuaraTest, TextsReachTheReplyAsReceived) {
  // An empty index or checksum is the store's to judge; odd bytes are
  // echoed unchanged.
  const std::string oddIndex = std::string("\xd6\xd0-\x01-") + std::string(200000, '9');
  const std::string oddPath = Absolute(m_agent.Path("www/\xb0\xa1\xff.php"));
  const std::string none = Absolute(m_agent.Path("www/none.php"));
  struct Case {
    std::string optype, cmdIdx, checksum, path;
    std::string sresult;
  };
  const Case cases[] = {
      {"quara_file", "", "", none, "file not found"},
      {"quara_file", oddIndex, Md5Hex("x"), oddPath, "file not found"},
      {"restore_file", oddIndex, "", oddPath, "restore_file record not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.optype + " " + c.path);
    m_net.sent.clear();
    ASSERT_TRUE(Server(ServerJson(c.optype, c.cmdIdx, c.checksum, c.path)));
    ASSERT_EQ(1u, m_net.sent.size());
    // Compared after parsing, so the way the control character is escaped in the JSON does not
    // matter, just the value a reader gets back.
    const Body reply(m_net.sent[0].body);
    EXPECT_EQ(c.cmdIdx, reply.Text("cmd_idx"));
    EXPECT_EQ(c.sresult, reply.Text("sresult"));
  }
  EXPECT_EQ(0u, RecordCount());
}

// Sends a path made of a real file name, a line break and text shaped like a complete log entry.
// Written raw, the second half would stand in the log file as an entry of its own.
TEST_F(CmdQuaraTest, APathCannotForgeALineOfTheLog) {
  const std::string forged = "2026-01-01 00:00:00.000 [4] CmdQuara:109 restore_file /etc/passwd ok";
  const std::string path = Absolute(m_agent.Path("www/none.php")) + "\n" + forged;
  // The form expected in the log: the line break has become the two characters backslash and n, so
  // the path stays on one line.
  const std::string written = Absolute(m_agent.Path("www/none.php")) + "\\n" + forged;
  // Used with regex_match, which has to cover the whole line. An entry that merely ends with the
  // forged text is therefore fine; a line consisting of it alone is not.
  const std::regex forgedShape(
      R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \[4\] CmdQuara:109 restore_file /etc/passwd ok)");
  struct Case {
    const char* optype;
    int line;
    std::string text;  // one line that carries the path
  };
  const Case cases[] = {
      {"restore_file", 115, "restore_file " + written + "  record not found"},
      {"quara_file", 62, "ccqu parmobj qf path:" + written},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.optype);
    // m_log.Clear() empties the observer's list but not the file, so the lines already in the file
    // are counted first and skipped below.
    const std::size_t before = LogFileLines().size();
    m_log.Clear();
    m_net.sent.clear();
    ASSERT_TRUE(Server(ServerJson(c.optype, "9", Md5Hex(kShell), path)));
    ASSERT_EQ(1u, m_net.sent.size());
    const std::vector<std::string> lines = LogFileLines();
    // One line in the file for each line logged, each ending with the text
    // the observer saw.
    ASSERT_FALSE(m_log.Lines().empty());
    // A raw line break would give the file one line more than the observer counted, and this
    // comparison would fail.
    ASSERT_EQ(before + m_log.Lines().size(), lines.size());
    for (std::size_t i = 0; i < m_log.Lines().size(); ++i) {
      const std::string& line = lines[before + i];
      const std::string& text = m_log.Lines()[i].text;
      // Sizes are unsigned, so without this check the subtraction below would wrap around for a
      // line shorter than its text.
      ASSERT_GE(line.size(), text.size());
      EXPECT_EQ(text, line.substr(line.size() - text.size()));
    }
    for (const std::string& line : lines) EXPECT_FALSE(std::regex_match(line, forgedShape)) << line;
    EXPECT_TRUE(m_log.Has(4, "CmdQuara", c.line, c.text));
  }
  EXPECT_EQ(0u, RecordCount());
}

// Once the store is shut down its singleton is null, and a well-formed command is turned down like
// a malformed one: false, no message, file untouched.
TEST_F(CmdQuaraTest, WithoutAStoreNothingRuns) {
  const std::string path = MakeFile("site/early.php", kShell);
  m_sorvane->Unint();
  ASSERT_EQ(nullptr, CSingleton<CSorvanePrivate>::GetInstance());
  EXPECT_FALSE(Server(ServerJson("quara_file", "1", Md5Hex(kShell), path)));
  EXPECT_TRUE(m_net.sent.empty());
  EXPECT_EQ(kShell, ReadFileBytes(path));
  // Puts the store back, so that the fixture is torn down in the same state as after the other
  // tests.
  ASSERT_TRUE(m_sorvane->Init());
}

}  // namespace
}  // namespace svtest
