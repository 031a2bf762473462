/*
 * Exercises the console handler's five file operations through JSON check messages. Op() clears
 * the captured messages and log, then sends; Reply() expects exactly one answer from that call,
 * and ExpectReply() compares its fields, so the helpers are used in that order. The meaning of
 * iresult depends on the operation: 1 is done for quarantine, restore and the white list, 2 is a
 * restore that found no record, and restorebytime uses 0 for done and 1 for records it could not
 * read. Working folder, application path and dispatch table outlive a single call, so tests that
 * change them put them back.
 */
#include <sqlite3.h>

#include <cctype>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "messaging/messaging_fixture.h"
#include "platform/common/white_list.h"
#include "platform/oru/dir_com.h"
#include "store/sorvane_private.h"
#include "support/fault_seam.h"
#include "support/store_probe.h"

namespace fs = std::filesystem;

namespace svtest {
namespace {

const char kShell[] = "<?php system($_GET['c']); ?>\n";

class FileOptsTest : public HandlerTest {
 protected:
  void TearDown() override {
    // Empty means the test never called ChdirToWww(), so there is nothing to put back.
    if (!m_oldCwd.empty()) fs::current_path(m_oldCwd);
    HandlerTest::TearDown();
  }

  // The one reply the last operation sent.
  Body Reply() {
    EXPECT_EQ(1u, m_net.sent.size());
    // ASSERT macros need a void function, so the count is checked again by hand. Returning a body
    // made from an empty text avoids indexing a message that is not there and lets ExpectReply()
    // stop at its first check.
    if (m_net.sent.size() != 1) return Body("");
    EXPECT_EQ("T_MSG_FILEOPT_RSP", m_net.sent[0].type);
    return Body(m_net.sent[0].body);
  }
  bool Op(const std::string& op, const std::string& viewType, const std::string& viewParam,
          const std::string& cmdIdx = "c1") {
    m_net.sent.clear();
    m_log.Clear();
    // viewType carries the path and viewParam the checksum, except for restorebytime, which puts
    // its own two values there. The command index comes last here because the tests leave it at
    // "c1", the value ExpectReply() looks for.
    return Console(ConsoleJson(op, cmdIdx, viewType, viewParam));
  }
  // Work from <tmp>/www, so that "site/x.php" is a relative path.
  void ChdirToWww() {
    fs::create_directories(m_agent.Path("www"));
    // To be called once per test: a second call would save www itself as the folder to return to.
    m_oldCwd = fs::current_path().string();
    fs::current_path(m_agent.Path("www"));
  }
  // Changes a Windows path such as "C:\www" to "c:\www". A path that begins with a slash, or is
  // lower case already, comes back as it was.
  static std::string LowerFirst(std::string text) {
    if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    return text;
  }
  static std::string Upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
  }

  std::string m_oldCwd;
};

void ExpectReply(const Body& reply, const std::string& op, const std::string& path, const std::string& checksum,
                 std::int64_t result, const std::string& text) {
  // A fatal failure here leaves just this helper; the calling test carries on with its next step.
  ASSERT_TRUE(reply.Ok());
  EXPECT_EQ("c1", reply.Text("cmd_idx"));
  EXPECT_EQ(op, reply.Text("file_opt"));
  EXPECT_EQ(checksum, reply.Text("checksum"));
  EXPECT_EQ(path, reply.Text("filepath"));
  EXPECT_EQ(result, reply.Int("iresult"));
  EXPECT_EQ(text, reply.Text("sresult"));
}

// Takes one path through its whole life, each step relying on the one before: refused for its
// checksum, quarantined, restored, asked for again with no record, quarantined once more, and then
// asked for without its stored copy.
TEST_F(FileOptsTest, QuarantineAndRestoreReplies) {
  // Written with a lower-case drive letter, every form of the path is the
  // same text, so each outcome shows on its own.
  const std::string path = LowerFirst(MakeFile("site/a.php", kShell));
  const std::string md5 = Md5Hex(kShell);

  ASSERT_TRUE(Op("quara_file", path, Md5Hex("not it")));
  ExpectReply(Reply(), "quara_file", path, Md5Hex("not it"), 0, "md5 not match");
  EXPECT_TRUE(PathExists(path));

  ASSERT_TRUE(Op("quara_file", path, Upper(md5)));
  // The checksum was sent in upper case and comes back in lower case. The text is the store's own
  // "quara ok", which the server handler would reword as "quara_file ok".
  ExpectReply(Reply(), "quara_file", path, md5, 1, "quara ok");
  EXPECT_FALSE(PathExists(path));
  EXPECT_EQ(1u, RecordCount());
  EXPECT_TRUE(m_log.Has(4, "FileOpts", 59, "Get File Opt:quara_file"));
  EXPECT_TRUE(m_log.Has(4, "FileOpts", 365, "file opt quara_file  path: " + path + "  result: 1  error: quara ok"));

  ASSERT_TRUE(Op("restore", path, Upper(md5)));
  ExpectReply(Reply(), "restore", path, md5, 1, "rollback ok");
  EXPECT_EQ(kShell, ReadFileBytes(path));
  EXPECT_EQ(0u, RecordCount());

  ASSERT_TRUE(Op("restore", path, md5));
  // With no record left the answer is 2 and an empty text, which sets it apart from a failed
  // restore, answered with 0 and a reason.
  ExpectReply(Reply(), "restore", path, md5, 2, "");

  // A record whose stored copy is gone fails under every form of the path.
  ASSERT_TRUE(Op("quara_file", path, md5));
  for (const auto& entry :
       fs::directory_iterator(CSorvanePrivateProbe(CSingleton<CSorvanePrivate>::GetInstance()).QuaraDir())) {
    // Deletes the stored file but not its row, so the next restore finds a record and then has
    // nothing to put back.
    fs::remove(entry);
  }
  ASSERT_TRUE(Op("restore", path, md5));
  ExpectReply(Reply(), "restore", path, md5, 0, "restore err:4 (the stored copy is missing)");
  EXPECT_EQ(1u, RecordCount());
}

TEST_F(FileOptsTest, ARelativePathIsTriedInItsOtherFormsAndEchoedAsReceived) {
  ChdirToWww();
  const std::string path = MakeFile("site/rel.php", kShell);
  const std::string md5 = Md5Hex(kShell);
  ASSERT_TRUE(Op("quara_file", "site/rel.php", md5));
  ExpectReply(Reply(), "quara_file", "site/rel.php", md5, 1, "quara ok");

  // Recorded under the absolute path: the relative form finds nothing, the
  // absolute one does.
  ASSERT_TRUE(Op("restore", "site/rel.php", md5));
  ExpectReply(Reply(), "restore", "site/rel.php", md5, 1, "rollback ok");
  EXPECT_EQ(kShell, ReadFileBytes(path));

  // No form has a record.
  ASSERT_TRUE(Op("restore", "site/rel.php", md5));
  ExpectReply(Reply(), "restore", "site/rel.php", md5, 2, "");
}

TEST_F(FileOptsTest, ARecordUnderTheLowerCaseFormIsFoundByTheThirdAttempt) {
  // On Windows: recorded under "c:\...", asked for as "C:\...".  Elsewhere the forms coincide.
  const std::string upper = MakeFile("site/drive.php", kShell);
  const std::string md5 = Md5Hex(kShell);
  // The drive letter is lowered just for the quarantine. The restore below then misses with the
  // path as received and with its absolute form, and finds the record with the lowered form.
  ASSERT_TRUE(Op("quara_file", LowerFirst(upper), md5));
  ASSERT_FALSE(PathExists(upper));
  ASSERT_TRUE(Op("restore", upper, md5));
  ExpectReply(Reply(), "restore", upper, md5, 1, "rollback ok");
  EXPECT_EQ(kShell, ReadFileBytes(upper));
}

TEST_F(FileOptsTest, QuarantineTakesEveryTriedFormOffTheWhiteList) {
  ChdirToWww();
  // Resolved after the change of folder, since a relative path is made absolute against the
  // current one.
  const std::string absolute = Absolute("site/gone.php");
  const std::string lowered = LowerFirst(absolute);
  CWhiteList* list = CSingleton<CWhiteList>::GetInstance();
  for (const std::string& form : {std::string("site/gone.php"), absolute, lowered}) {
    // Where paths have no drive letter the absolute and the lowered form are equal, so the same
    // path is added twice and the second call must succeed too. The "x" stands in the checksum's
    // place and lets Listed() tell a listed path from an unlisted one.
    ASSERT_TRUE(list->AddPath(form, "x", nullptr));
  }
  // The file is missing, so every form is tried.
  ASSERT_TRUE(Op("quara_file", "site/gone.php", Md5Hex(kShell)));
  ExpectReply(Reply(), "quara_file", "site/gone.php", Md5Hex(kShell), 0, "file not found");
  // Each attempt takes its own form off the list before the outcome is known: the quarantine fails
  // here, and still no form stays listed.
  for (const std::string& form : {std::string("site/gone.php"), absolute, lowered}) {
    EXPECT_EQ("", Listed(form)) << form;
  }

  // A first attempt that succeeds stops there: the absolute form stays listed.
  MakeFile("site/here.php", kShell);
  ASSERT_TRUE(list->AddPath(Absolute("site/here.php"), "x", nullptr));
  ASSERT_TRUE(list->AddPath("site/here.php", "x", nullptr));
  ASSERT_TRUE(Op("quara_file", "site/here.php", Md5Hex(kShell)));
  ExpectReply(Reply(), "quara_file", "site/here.php", Md5Hex(kShell), 1, "quara ok");
  EXPECT_EQ("", Listed("site/here.php"));
  // The file was taken under the relative form, so the absolute form was never tried and its entry
  // survives. The file it names is in quarantine by now.
  EXPECT_EQ("x", Listed(Absolute("site/here.php")));
}

TEST_F(FileOptsTest, WhiteListReplies) {
  const std::string path = MakeFile("site/ok.php", kShell);
  const std::string md5 = Md5Hex(kShell);

  ASSERT_TRUE(Op("addwhitelist", path, Upper(md5)));
  ExpectReply(Reply(), "addwhitelist", path, md5, 1, "");
  EXPECT_EQ(md5, Listed(path));

  ASSERT_TRUE(Op("removewhitelist", path, Upper(md5)));
  ExpectReply(Reply(), "removewhitelist", path, md5, 1, "");
  EXPECT_EQ("", Listed(path));

  ASSERT_TRUE(Op("removewhitelist", path, ""));
  // The entry was removed just above, so removing it once more is a failure with a code and a
  // reason, not a silent success.
  ExpectReply(Reply(), "removewhitelist", path, "", 0,
              "opt:removewhitelist err:" + std::to_string(emWhiteListNotListed) + " (the path is not listed)");

  // A list that cannot be read is never overwritten. (Damaged while the
  // list is not open: pointed elsewhere, the list lets go of it.)
  {
    TempAgent elsewhere(false);
    // The look-up is what makes the list notice the other location and close the file it had open.
    // The answer itself is just a side check.
    EXPECT_FALSE(CSingleton<CWhiteList>::GetInstance()->IsPathInWhiteList(path, ""));
  }
  // Has to come before ListFilePath() is asked for: while the application path still points at the
  // other folder, the damage would land on the wrong list.
  oru::CDirCom::SetCurrentAppPath(m_agent.AppDir());
  WriteFileBytes(CWhiteList::ListFilePath(), "not a list");
  ASSERT_TRUE(Op("addwhitelist", path, md5));
  ExpectReply(Reply(), "addwhitelist", path, md5, 0,
              "opt:addwhitelist err:" + std::to_string(emWhiteListReadFailed) + " (the white list cannot be read)");
  // An add that started from an empty list after the failed read would have replaced these bytes,
  // and with them whatever entries the file held.
  EXPECT_EQ("not a list", ReadFileBytes(CWhiteList::ListFilePath()));
}

// Listing a path whose file sits in quarantine would allow something that is not there, so the
// operation puts the file back first. The reply looks like any other successful add: code 1 and an
// empty text.
TEST_F(FileOptsTest, AllowingAQuarantinedFileRestoresItFirst) {
  const std::string path = MakeFile("site/wanted.php", kShell);
  const std::string md5 = Md5Hex(kShell);
  ASSERT_TRUE(Op("quara_file", path, md5));
  ASSERT_FALSE(PathExists(path));

  ASSERT_TRUE(Op("addwhitelist", path, md5));
  ExpectReply(Reply(), "addwhitelist", path, md5, 1, "");
  EXPECT_EQ(kShell, ReadFileBytes(path));
  EXPECT_EQ(0u, RecordCount());
  EXPECT_EQ(md5, Listed(path));
}

TEST_F(FileOptsTest, RestoreByTimeRepliesWithZeroWhenDoneAndOneLinePerFailure) {
  ASSERT_TRUE(Op("restorebytime", "0", "10"));
  // Nothing to restore is success, which is 0 for this operation. The reply leaves path and
  // checksum empty, although the message carried "0" and "10" in those places.
  ExpectReply(Reply(), "restorebytime", "", "", 0, "");
  EXPECT_TRUE(m_log.Has(4, "FileOpts", 365, "file opt restorebytime  path:   result: 0  error: "));

  const std::string good = MakeFile("site/good.php", "good");
  const std::string lost = MakeFile("site/lost.php", "lost");
  const std::string blocked = MakeFile("site/blocked.php", "blocked");
  // The order matters: the records get rows 1, 2 and 3 in turn, and the checks below refer to
  // lost.php and blocked.php by row. The first pair spells out its type so that the braces after
  // it can be deduced.
  for (const auto& [path, bytes] :
       {std::pair<std::string, std::string>{good, "good"}, {lost, "lost"}, {blocked, "blocked"}}) {
    ASSERT_TRUE(Op("quara_file", path, Md5Hex(bytes)));
  }
  ASSERT_EQ(3u, RecordCount());
  // lost.php (row 2) loses its stored copy; blocked.php (row 3) finds a
  // directory in its place, which the restore cannot write over.
  std::string lostCopy;
  {
    CSorvanePrivateProbe probe(CSingleton<CSorvanePrivate>::GetInstance());
    std::string quarFile, permission;
    ASSERT_TRUE(probe.Db().GetQuaraFileByRowid(2, quarFile, permission));
    // The record holds a file name relative to the quarantine folder, so it is joined to that
    // folder to get the copy on disk.
    lostCopy = oru::CDirCom(probe.QuaraDir()).absoluteFilePath(quarFile);
  }
  fs::remove(lostCopy);
  fs::create_directory(blocked);

  ASSERT_TRUE(Op("restorebytime", "1", "10"));
  const Body reply = Reply();
  ASSERT_TRUE(reply.Ok());
  // Still 0, although two of the three restores fail: the code says that the run took place, and
  // the failures are found in the text alone.
  EXPECT_EQ(0, reply.Int("iresult"));
  // Newest first, one line each; the missing copy leaves an empty text.
  // (A system's error text may carry its own line break.)
  const std::string text = reply.Text("sresult");
  const std::string lostLine = "rowid:2 |err: |path:" + lost + "\n";
  ASSERT_GT(text.size(), lostLine.size()) << text;
  // The text is taken apart from its end. The line for row 3 comes first and contains a system
  // error of unknown length, possibly with line breaks, so splitting at line breaks would not be
  // reliable, while the line for row 2 is known to the byte.
  EXPECT_EQ(lostLine, text.substr(text.size() - lostLine.size())) << text;
  const std::string first = text.substr(0, text.size() - lostLine.size());
  const std::string head = "rowid:3 |err:", tail = " |path:" + blocked + "\n";
  EXPECT_EQ(head, first.substr(0, head.size())) << first;
  // Strictly greater, so at least one character of error text stands between head and tail. It
  // also keeps the subtraction below from wrapping around.
  ASSERT_GT(first.size(), head.size() + tail.size()) << "no error text: " << first;
  EXPECT_EQ(tail, first.substr(first.size() - tail.size()));
  EXPECT_EQ("good", ReadFileBytes(good));
  // The row of good.php went away with its restore; the two that failed keep theirs and can be
  // tried again.
  EXPECT_EQ(2u, RecordCount());
}

TEST_F(FileOptsTest, RestoreByTimeLogsItsFailureListOnOneLine) {
  const std::string path = MakeFile("site/gone.php", "gone");
  ASSERT_TRUE(Op("quara_file", path, Md5Hex("gone")));
  {
    CSorvanePrivateProbe probe(CSingleton<CSorvanePrivate>::GetInstance());
    std::string quarFile, permission;
    ASSERT_TRUE(probe.Db().GetQuaraFileByRowid(1, quarFile, permission));
    fs::remove(oru::CDirCom(probe.QuaraDir()).absoluteFilePath(quarFile));
  }
  const std::size_t before = LogFileLines().size();
  ASSERT_TRUE(Op("restorebytime", "1", "10"));
  // The reply keeps its line breaks; the log line has them escaped.
  ExpectReply(Reply(), "restorebytime", "", "", 0, "rowid:1 |err: |path:" + path + "\n");
  // The doubled backslash is the escaped form in the log, two characters, where the reply above
  // ends in a real line break.
  const std::string text = "file opt restorebytime  path:   result: 0  error: rowid:1 |err: |path:" + path + "\\n";
  EXPECT_TRUE(m_log.Has(4, "FileOpts", 365, text));
  const std::vector<std::string> lines = LogFileLines();
  // An unescaped break would add a line to the file that the observer never counted.
  ASSERT_EQ(before + m_log.Lines().size(), lines.size());
  ASSERT_GE(lines.back().size(), text.size());
  EXPECT_EQ(text, lines.back().substr(lines.back().size() - text.size()));
}

TEST_F(FileOptsTest, RestoreByTimeRepliesWithOneWhenTheRecordsCannotBeRead) {
  // With the store's connection closed, opening it again and reading the
  // records are the operation's database I/O; from the k-th step on, all of
  // it fails.
  int k = 1;
  // Has no upper limit of its own: it ends at the first k beyond the last database step, where the
  // fault no longer fires and the operation must succeed.
  for (;; ++k) {
    SCOPED_TRACE("k=" + std::to_string(k));
    // Closed anew in each round, because the round before may have left the connection open, and
    // then the steps of opening would be missing from the count.
    CSorvanePrivateProbe(CSingleton<CSorvanePrivate>::GetInstance()).Db().Close();
    svtest::FaultSeam fault(k, SQLITE_IOERR, svtest::FaultSeam::OpDatabase, 1000);
    ASSERT_TRUE(Op("restorebytime", "0", "10"));
    const bool fired = fault.Fired();
    // Disarmed after Fired() has been read and before the reply is checked, so the fault covers
    // the operation and nothing after it.
    fault.Disarm();
    if (!fired) {
      ExpectReply(Reply(), "restorebytime", "", "", 0, "");
      break;
    }
    // Whichever step fails first, the answer is the same 1 with an empty text, so it cannot be
    // confused with the 0 for an empty list of records.
    ExpectReply(Reply(), "restorebytime", "", "", 1, "");
  }
  // More than 2 means that the fault fired at k=1 and k=2 at least. Without this the test would
  // also pass if the fault never reached the database.
  EXPECT_GT(k, 2) << "opening and reading";
}

TEST_F(FileOptsTest, RejectedMessagesRunNothingAndSendNothing) {
  const std::string path = MakeFile("site/stay.php", kShell);
  const std::string md5 = Md5Hex(kShell);
  const std::string p = JsonQuoted(path);
  struct Case {
    std::string type, json;
    bool logged;  // passed validation: the operation name is logged
  };
  // Covers, in order: a message type that is wrong or differs in case, a check member that is
  // wrong, empty or missing, members of the wrong type or absent, a path with a NUL, and roots
  // that are no object. The last two are well formed but name no known operation, as case counts
  // there too.
  const Case cases[] = {
      {"T_MSG_CMD", ConsoleJson("quara_file", "1", path, md5), false},
      {"t_msg_check", ConsoleJson("quara_file", "1", path, md5), false},
      {"T_MSG_CHECK",
       "{\"check\":\"file_opts\",\"cmd_idx\":\"1\",\"view_object\":\"quara_file\",\"view_type\":" + p +
           ",\"view_param\":\"" + md5 + "\"}",
       false},
      {"T_MSG_CHECK",
       "{\"check\":\"\",\"cmd_idx\":\"1\",\"view_object\":\"quara_file\",\"view_type\":" + p + ",\"view_param\":\"" +
           md5 + "\"}",
       false},
      {"T_MSG_CHECK",
       "{\"cmd_idx\":\"1\",\"view_object\":\"quara_file\",\"view_type\":" + p + ",\"view_param\":\"" + md5 + "\"}",
       false},
      {"T_MSG_CHECK",
       "{\"check\":\"file_opt\",\"cmd_idx\":1,\"view_object\":\"quara_file\",\"view_type\":" + p +
           ",\"view_param\":\"" + md5 + "\"}",
       false},
      {"T_MSG_CHECK",
       "{\"check\":\"file_opt\",\"cmd_idx\":\"1\",\"view_object\":\"quara_file\",\"view_type\":" + p +
           ",\"view_param\":true}",
       false},
      {"T_MSG_CHECK",
       "{\"check\":\"file_opt\",\"cmd_idx\":\"1\",\"view_object\":\"quara_file\",\"view_param\":\"" + md5 + "\"}",
       false},
      {"T_MSG_CHECK", ConsoleJson("quara_file", "1", path + std::string(1, '\0'), md5), false},
      {"T_MSG_CHECK", "[" + ConsoleJson("quara_file", "1", path, md5) + "]", false},
      {"T_MSG_CHECK", "3.5", false},
      {"T_MSG_CHECK", ConsoleJson("Quara_File", "1", path, md5), true},
      {"T_MSG_CHECK", ConsoleJson("delete", "1", path, md5), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type + " " + c.json);
    // The log is judged case by case and so is cleared here. The sent messages are left to add up,
    // and the check after the loop covers them all.
    m_log.Clear();
    EXPECT_FALSE(Console(c.json, c.type));
    if (c.logged) {
      ASSERT_EQ(1u, m_log.Lines().size());
      EXPECT_EQ("FileOpts", m_log.Lines()[0].file);
      EXPECT_EQ(59, m_log.Lines()[0].line);
      EXPECT_EQ("Get File Opt:" + Body(c.json).Text("view_object"), m_log.Lines()[0].text);
    } else {
      EXPECT_TRUE(m_log.Lines().empty());
    }
  }
  EXPECT_TRUE(m_net.sent.empty());
  EXPECT_EQ(kShell, ReadFileBytes(path));
  EXPECT_EQ(0u, RecordCount());
  EXPECT_EQ(0u, StoredCount());
}

TEST_F(FileOptsTest, TheDispatchTableLivesFromInitToUninit) {
  const std::string path = MakeFile("site/t.php", kShell);
  const std::string md5 = Md5Hex(kShell);
  // Without its table the handler still validates the message and logs the operation's name, then
  // finds nothing to run. It behaves as for an unknown operation: false, and no reply.
  m_opts->Uninit();
  ASSERT_FALSE(Op("addwhitelist", path, md5));
  EXPECT_TRUE(m_log.Has(4, "FileOpts", 59, "Get File Opt:addwhitelist"));
  EXPECT_TRUE(m_net.sent.empty());
  EXPECT_EQ("", Listed(path));

  ASSERT_TRUE(m_opts->Init());
  ASSERT_TRUE(m_opts->Init());  // again: the same five operations
  ASSERT_TRUE(Op("addwhitelist", path, md5));
  ExpectReply(Reply(), "addwhitelist", path, md5, 1, "");
}

}  // namespace
}  // namespace svtest
