// sorvane-host end to end: the program is run as the agent's scripts run
// it, against a scratch agent directory, and judged by what it prints, its
// exit status and what it leaves on disk.
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include "host/host_fixture.h"
#include "host/run_program.h"
#include "platform/common/file_permission.h"
#include "platform/oru/algorithm_util.h"
#include "platform/oru/dir_com.h"
#include "platform/oru/file_info.h"
#include "support/temp_agent.h"
#include "support/test_text.h"
#include "support/white_list_rows.h"

namespace fs = std::filesystem;

namespace svtest {
namespace {

// What of a permission description survives a round trip here: all of it,
// except under Wine, which rebuilds the access list from the Unix mode and
// keeps only owner and group.
std::string Kept(const std::string& descp) {
  // The cut falls where the access list starts: "O:BAG:BAD:(A;;FA;;;BA)" becomes "O:BAG:BA". A
  // description without "D:" is kept whole, since find then gives npos.
  if (!RunningUnderWine()) return descp;
  return descp.substr(0, descp.find("D:"));
}

// Takes one file through quarantine, list and restore. Its permissions are read before the first
// command, because afterwards there is no file to read them from until the restore.
TEST_F(HostTest, QuarantineListAndRestoreByAConsoleOperation) {
  const std::string path = MakeFile("site/shell.php", kShell);
  const std::string md5 = Md5Hex(kShell);
  // An explicit mode, compared again after the restore: a file made anew with the common umask 022
  // would have 0644 and fail there.
  if (!RunningUnderWine()) fs::permissions(path, fs::perms(0640));
  const std::string before = CFilePermission().GetFilePermissionDescp(path);
  ASSERT_FALSE(before.empty());

  // The checksum is left out here, and the warning must still carry the right one, so the program
  // has to work it out from the file.
  ProgramRun run = Host({"quarantine", path});
  ASSERT_EQ(0, run.exitCode) << run.err;
  // Each message is one line: the type, a tab and the JSON body. A shortcut command gets the index
  // "1", and the reply comes before the warning.
  EXPECT_EQ(
      "T_MSG_CMD_RSP\t{\"cmd_idx\":\"1\",\"iresult\":1,\"sresult\":\"quara_file ok\"}\n"
      "T_MSG_WARN\t{\"warn_type\":\"DEL_WEB_SHELL\",\"warn_level\":7,\"warn_path\":" +
          JsonQuoted(path) + ",\"warn_md5\":\"" + md5 + "\"}\n",
      run.out);
  EXPECT_FALSE(oru::CFileInfo::exists(path));
  EXPECT_TRUE(StoreRootExists());  // made on first use, the agent's alone
  if (!RunningUnderWine()) {
    // Only the nine access bits are compared, so a special bit such as setgid, inherited from the
    // parent folder, does not matter.
    EXPECT_EQ(fs::perms::owner_all, fs::status(m_agent.StoreRoot()).permissions() & fs::perms::all);
  }

  run = Host({"list"});
  ASSERT_EQ(0, run.exitCode) << run.err;
  const std::vector<std::string> lines = Lines(run.out);
  ASSERT_EQ(1u, lines.size()) << run.out;
  rapidjson::Document row;
  ASSERT_FALSE(row.Parse(lines[0].c_str()).HasParseError()) << lines[0];
  const char* names[] = {"rowid", "time", "kind", "srcpath", "checksum", "quar_file"};
  std::size_t i = 0;
  // RapidJSON keeps members in the order of the text, so this checks the order of the fields as
  // well as their names. The bound on i keeps the index inside names, and the count after the loop
  // catches a row that is too short.
  for (auto it = row.MemberBegin(); it != row.MemberEnd() && i < 6; ++it, ++i)
    EXPECT_STREQ(names[i], it->name.GetString());
  EXPECT_EQ(6u, i);
  EXPECT_EQ(1, row["rowid"].GetInt64());
  EXPECT_EQ(0, row["kind"].GetInt());
  // The value depends on the clock, so only its length is fixed.
  EXPECT_EQ(19u, row["time"].GetStringLength());
  EXPECT_EQ(path, row["srcpath"].GetString());
  EXPECT_EQ(md5, row["checksum"].GetString());
  // A record of kind 0 has its copy in the quarantine folder, under the name the row gives.
  EXPECT_TRUE(oru::CFileInfo::exists(m_agent.StoreRoot() + "/quarantine/" + row["quar_file"].GetString()));

  // The same file comes back through a console message, whose own index c7 must be echoed instead
  // of the shortcuts' "1".
  run = Host({"console", ConsoleJson("restore", "c7", path, md5)});
  ASSERT_EQ(0, run.exitCode) << run.err;
  EXPECT_EQ("T_MSG_FILEOPT_RSP\t{\"cmd_idx\":\"c7\",\"file_opt\":\"restore\",\"checksum\":\"" + md5 +
                "\",\"filepath\":" + JsonQuoted(path) + ",\"iresult\":1,\"sresult\":\"rollback ok\"}\n",
            run.out);
  EXPECT_EQ(kShell, ReadFileBytes(path));
  EXPECT_EQ(Kept(before), Kept(CFilePermission().GetFilePermissionDescp(path)));
  if (!RunningUnderWine()) {
    // perms::mask covers the special bits too, so the mode must be 0640 exactly, with no bit
    // added.
    EXPECT_EQ(fs::perms(0640), fs::status(path).permissions() & fs::perms::mask);
  }

  run = Host({"list"});
  EXPECT_EQ(0, run.exitCode);
  // A restore takes its record away, so nothing is left to list.
  EXPECT_EQ("", run.out);
}

// One serve run gets good and bad lines mixed. Replies go to stdout in input order, complaints go
// to stderr with the line number, and a bad line must not stop the ones after it.
TEST_F(HostTest, ServeHandlesEachLineInOrderAndReportsTheBadOnes) {
  const std::string path = MakeFile("site/served.php", kShell);
  const std::string md5 = Md5Hex(kShell);
  const std::string deep = std::string(200000, '[') + std::string(200000, ']');
  const std::string hugeIdx(1 << 19, '7');  // long, yet within a line's limit
  const std::string none = oru::CFileInfo(m_agent.Path("www/none.php")).absoluteFilePath();  // never there
  const std::string input =
      "{\"to\":\"server\",\"doc\":" + ServerJson("quara_file", "s1", md5, path) + "}\n" +  // 1
      "{\"to\":\"server\",\"doc\":{\"optype\":\n" +                                        // 2 malformed
      "[1,2]\n" +                                                                          // 3 not an object
      "{\"to\":\"nowhere\",\"doc\":{}}\n" +                                                // 4 no such handler
      "{\"to\":\"console\",\"doc\":[1]}\n" +                                               // 5 rejected
      "{\"to\":\"console\",\"type\":\"T_MSG_OTHER\",\"doc\":" + ConsoleJson("restore", "c1", path, md5) + "}\n" +  // 6
      "\n" +                                                                                // 7 blank
      "{\"to\":\"console\",\"doc\":" + ConsoleJson("restore", "c2", path, md5) + "}\r\n" +  // 8 CR LF
      "{\"to\":\"server\",\"doc\":" + ServerJson("quara_file", "s3", md5, path + std::string(1, '\0') + ".txt") +
      "}\n" +  // 9 NUL in the path
      "{\"to\":\"server\",\"doc\":" + ServerJson("restore_file", "deep", "", none, ",\"x\":" + deep) + "}\n" +  // 10
      "{\"to\":\"server\",\"doc\":" + ServerJson("restore_file", hugeIdx, "", none) + "}\n" +  // 11 huge text
      "{\"to\":\"server\",\"doc\":" + ServerJson("restore_file", "nul", "", "") + "}" + std::string(1, '\0') +
      "tail\n" +  // 12 a raw NUL
      "{\"to\":\"server\",\"doc\":" + ServerJson("restore_file", "deep", "", "", ",\"x\":" + deep.substr(1)) +
      "}";  // 13 unbalanced, no LF

  const ProgramRun run = Host({"serve"}, input);
  // The exit status is 0 although lines failed: serve reports failures line by line and in its
  // closing summary.
  ASSERT_EQ(0, run.exitCode) << run.err;
  const std::vector<std::string> out = Lines(run.out);
  ASSERT_EQ(5u, out.size()) << run.out.substr(0, 2000);
  EXPECT_EQ("T_MSG_CMD_RSP\t{\"cmd_idx\":\"s1\",\"iresult\":1,\"sresult\":\"quara_file ok\"}", out[0]);
  EXPECT_EQ(0u, out[1].find("T_MSG_WARN\t"));
  EXPECT_EQ(0u, out[2].find("T_MSG_FILEOPT_RSP\t{\"cmd_idx\":\"c2\""));
  EXPECT_NE(std::string::npos, out[2].find("\"iresult\":1,\"sresult\":\"rollback ok\"}"));
  EXPECT_EQ("T_MSG_CMD_RSP\t{\"cmd_idx\":\"deep\",\"iresult\":1,\"sresult\":\"restore_file record not found\"}",
            out[3]);
  EXPECT_EQ(
      "T_MSG_CMD_RSP\t{\"cmd_idx\":\"" + hugeIdx + "\",\"iresult\":1,\"sresult\":\"restore_file record not found\"}",
      out[4]);

  const std::vector<std::string> err = Lines(run.err);
  const char* expected[] = {
      "line 2: not a JSON object: ",
      "line 3: not a JSON object",
      "line 4: \"to\" must be",
      "line 5: the file operation handler rejected the message: the document is not a JSON object",
      "line 6: the file operation handler rejected the message: the message type \"T_MSG_OTHER\" is not T_MSG_CHECK",
      "line 9: the server command handler rejected the message: webshell_path holds a NUL byte",
      "line 10: restore_file failed: no record of this path with this checksum, and no file at the path "
      "(restore_file record not found)",
      "line 11: restore_file failed: no record of this path",
      "line 12: not a JSON object: ",
      "line 13: not a JSON object: ",
      "serve: 12 commands read, 10 failed"};
  ASSERT_EQ(11u, err.size()) << run.err;
  for (std::size_t i = 0; i < err.size(); ++i) {
    // Only the start of each message is compared, which leaves the parser's wording and byte
    // positions free.
    EXPECT_EQ(0u, err[i].find(std::string("sorvane-host: ") + expected[i])) << err[i];
  }
  EXPECT_NE(std::string::npos, err[8].find("a NUL byte is not JSON")) << err[8];
  EXPECT_EQ(kShell, ReadFileBytes(path));
  EXPECT_EQ("", Host({"list"}).out);
}

// More quarantines than one run takes, broken up by a console operation, a
// line that is no message and a rejected command: each is answered once, in
// the order of the input.
TEST_F(HostTest, ServeAnswersALongRunOfQuarantinesInOrder) {
  const int n = 300;
  std::string input;
  std::vector<std::string> expected, paths;
  for (int i = 0; i < n; ++i) {
    // The number makes the bytes, and so the checksum, of each file different; a reply paired with
    // the wrong file would show in the comparison.
    const std::string bytes = std::string(kShell) + "// " + std::to_string(i) + "\n";
    paths.push_back(MakeFile("run/" + std::to_string(i % 7) + "/" + std::to_string(i) + ".php", bytes));
    const std::string idx = "q" + std::to_string(i);
    input += "{\"to\":\"server\",\"doc\":" + ServerJson("quara_file", idx, Md5Hex(bytes), paths.back()) + "}\n";
    expected.push_back("T_MSG_CMD_RSP\t{\"cmd_idx\":\"" + idx + "\",\"iresult\":1,\"sresult\":\"quara_file ok\"}");
    expected.push_back("T_MSG_WARN\t{\"warn_type\":\"DEL_WEB_SHELL\",\"warn_level\":7,\"warn_path\":" +
                       JsonQuoted(paths.back()) + ",\"warn_md5\":\"" + Md5Hex(bytes) + "\"}");
    if (i == 100) input += "{\"to\":\"console\",\"doc\":[1]}\n";                         // line 102
    if (i == 150) input += "{\"to\":\"server\",\"doc\":{\"optype\":\"QUARA_FILE\"}}\n";  // line 153
    if (i == 200) input += "not json\n";                                                 // line 204
  }
  const ProgramRun run = Host({"serve"}, input);
  ASSERT_EQ(0, run.exitCode) << run.err;
  // One comparison covers number, order and content: 600 lines, a reply and a warning for each of
  // the 300 files.
  EXPECT_EQ(expected, Lines(run.out));
  const std::vector<std::string> err = Lines(run.err);
  ASSERT_EQ(4u, err.size()) << run.err;
  EXPECT_EQ(0u, err[0].find("sorvane-host: line 102: the file operation handler rejected")) << err[0];
  // This line has a wrong optype as well as no cmd_idx. The missing member is what gets reported,
  // so the members are looked for before the command's name is judged.
  EXPECT_EQ("sorvane-host: line 153: the server command handler rejected the message: cmd_idx is missing", err[1]);
  EXPECT_EQ(0u, err[2].find("sorvane-host: line 204: not a JSON object: invalid value (at byte 1)")) << err[2];
  // 300 quarantines and 3 inserted lines were read, and only the inserted ones failed.
  EXPECT_EQ("sorvane-host: serve: 303 commands read, 3 failed", err[3]);
  for (const std::string& path : paths) EXPECT_FALSE(PathExists(path)) << path;
  EXPECT_EQ(static_cast<std::size_t>(n), Lines(Host({"list"}).out).size());
}

// Two kinds of refusal with different exit statuses: 2 when the command line or its JSON cannot be
// used, 1 when a handler rejects a well-formed document. Neither prints to stdout, and the file
// must stay as it was.
TEST_F(HostTest, BadCommandLinesAndRejectedMessagesTouchNothing) {
  const std::string path = MakeFile("site/kept.php", kShell);
  const std::string md5 = Md5Hex(kShell);
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string err;  // a part of what stderr says
  };
  // Byte positions count from zero. The text {"optype": is 10 bytes long, so the value is missed
  // at byte 10, its end; in "{} {}" the second brace is byte 3.
  const Case usage[] = {
      {{}, 2, "no command given"},
      {{"frobnicate"}, 2, "unknown command frobnicate"},
      {{"--colour", "list"}, 2, "unknown option --colour"},
      {{"restore", path}, 2, "restore takes PATH MD5"},
      {{"restore-since", "soon"}, 2, "restore-since takes MINUTES [--force]"},
      {{"restore-since", "5", "--hard"}, 2, "restore-since takes MINUTES [--force]"},
      {{"list", "all"}, 2, "list takes [--table]"},
      {{"cleanup", "now"}, 2, "cleanup takes no arguments"},
      {{"server"}, 2, "server takes one JSON document"},
      {{"server", "{\"optype\":"}, 2, "not a JSON object: invalid value (at byte 10)"},
      {{"console", "{} {}"},
       2,
       "not a JSON object: the document root must not be followed by other values (at byte 3)"},
  };
  for (const Case& c : usage) {
    SCOPED_TRACE(c.err);
    const ProgramRun run = Host(c.args);
    EXPECT_EQ(c.exitCode, run.exitCode);
    EXPECT_EQ("", run.out);
    // The reason, then where to read more: not the whole help.
    const std::vector<std::string> err = Lines(run.err);
    ASSERT_EQ(2u, err.size()) << run.err;
    EXPECT_EQ(0u, err[0].find("sorvane-host: ")) << err[0];
    EXPECT_NE(std::string::npos, err[0].find(c.err)) << err[0];
    EXPECT_EQ("try 'sorvane-host --help'", err[1]);
  }
  // The option stands last, with no value after it.
  const ProgramRun noDir = Raw({"--agent-dir"});
  EXPECT_EQ(2, noDir.exitCode);
  EXPECT_NE(std::string::npos, noDir.err.find("--agent-dir needs a directory"));
  // This has to come before the messages below: they get as far as the handlers, so a store may
  // exist after them.
  EXPECT_FALSE(StoreRootExists()) << "a usage error set up a store";

  const std::string server = "sorvane-host: the server command handler rejected the message: ";
  const std::string console = "sorvane-host: the file operation handler rejected the message: ";
  // Covers a wrong document type, a missing member, a member of the wrong type, an unknown name
  // and a NUL in the path. Names are matched with their case, so QUARA_FILE is no command.
  const Case rejected[] = {
      {{"server", "[" + ServerJson("quara_file", "1", md5, path) + "]"},
       1,
       server + "the document is not a JSON object"},
      {{"server", "42"}, 1, server + "the document is not a JSON object"},
      {{"server", "{\"cmd_idx\":\"1\"}"}, 1, server + "optype is missing"},
      {{"server", ServerJson("QUARA_FILE", "1", md5, path)},
       1,
       server + "optype \"QUARA_FILE\" is not a command (quara_file, restore_file)"},
      {{"server", "{\"optype\":\"quara_file\",\"cmd_idx\":1,\"checksum\":\"" + md5 +
                      "\",\"webshell_path\":" + JsonQuoted(path) + "}"},
       1,
       server + "cmd_idx is not a string"},
      {{"server", ServerJson("quara_file", "1", md5, path + std::string(1, '\0'))},
       1,
       server + "webshell_path holds a NUL byte"},
      {{"console", ConsoleJson("Quara_File", "1", path, md5)},
       1,
       console + "view_object \"Quara_File\" is not an operation (quara_file, restore, addwhitelist, "
                 "removewhitelist, restorebytime)"},
      {{"console", "{\"check\":\"file_opt\"}"}, 1, console + "cmd_idx is missing"},
      {{"console",
        "{\"check\":\"file\",\"cmd_idx\":\"1\",\"view_type\":\"\",\"view_object\":\"\",\"view_param\":\"\"}"},
       1,
       console + "check \"file\" is not \"file_opt\""},
      // A value from the input is shown quoted, control bytes escaped.
      {{"server", ServerJson("\x1b[2J", "1", md5, path)},
       1,
       server + "optype \"\\u001B[2J\" is not a command (quara_file, restore_file)"},
  };
  for (const Case& c : rejected) {
    SCOPED_TRACE(c.args.back());
    const ProgramRun run = Host(c.args);
    EXPECT_EQ(c.exitCode, run.exitCode) << run.err;
    EXPECT_EQ("", run.out);
    // Unlike the usage errors, where a part was enough, the whole of stderr is compared here, so a
    // rejection is exactly one line.
    EXPECT_EQ(c.err + "\n", run.err);
  }
  // An empty path passes the handler's first checks: it is answered, as a
  // missing file.
  const ProgramRun empty = Host({"server", ServerJson("quara_file", "1", md5, "")});
  // Status 1 also stands for an operation that was carried out and failed. What sets it apart from
  // a rejection is the reply on stdout.
  EXPECT_EQ(1, empty.exitCode) << empty.err;
  EXPECT_EQ("T_MSG_CMD_RSP\t{\"cmd_idx\":\"1\",\"iresult\":0,\"sresult\":\"file not found\"}\n", empty.out);
  // After all these refusals the file still has its bytes and no record was written.
  EXPECT_EQ(kShell, ReadFileBytes(path));
  EXPECT_EQ("", Host({"list"}).out);
}

// A help option wins over the command in front of it, even where that command lacks its arguments
// or would take the option's place for a JSON document.
TEST_F(HostTest, HelpPrintsTheUsageWhereverItIsAskedFor) {
  const std::vector<std::string> asked[] = {
      {"-h"},
      {"--help"},
      {"help"},
      {"--verbose", "-h"},
      {"server", "--help"},
      {"console", "-h"},
      {"quarantine", "--help"},
      {"restore-since", "5", "-h"},
      {"list", "--help"},
  };
  for (const std::vector<std::string>& args : asked) {
    SCOPED_TRACE(args.back() + " after " + args.front());
    const ProgramRun run = Host(args);
    EXPECT_EQ(0, run.exitCode) << run.err;
    EXPECT_EQ(0u, run.out.find("usage: sorvane-host")) << run.out;
    // Help that was asked for goes to stdout with status 0, while a usage error writes to stderr
    // and ends with 2.
    EXPECT_EQ("", run.err);
  }
  EXPECT_FALSE(StoreRootExists()) << "asking for help set up a store";

  const ProgramRun version = Host({"--version"});
  EXPECT_EQ(0, version.exitCode);
  // The version is the one compiled into this test, so the host and the test must come from the
  // same build settings.
  EXPECT_EQ(0u, version.out.find(std::string("sorvane-host ") + SORVANE_VERSION + "\nstore format: ")) << version.out;
  EXPECT_NE(std::string::npos, version.out.find("webshell.db")) << version.out;
  EXPECT_FALSE(StoreRootExists()) << "asking for the version set up a store";
}

TEST_F(HostTest, TheShortcutsTakeARelativePathFromTheWorkingDirectory) {
  const std::string path = MakeFile("rel/r.php", kShell);
  const std::string md5 = Md5Hex(kShell);
  // The child runs where this program runs: moved into the site for the
  // test, and back after it.
  struct InFolder {
    // The old folder is stored in the initializer list, before the body changes it. The destructor
    // goes back even when an ASSERT leaves the test early.
    explicit InFolder(const std::string& dir) : before(fs::current_path()) { fs::current_path(dir); }
    ~InFolder() { fs::current_path(before); }
    fs::path before;
  } here(oru::CFileInfo(path).GetParentDir());

  ProgramRun run = Host({"quarantine", "r.php", md5});
  ASSERT_EQ(0, run.exitCode) << run.err;
  EXPECT_NE(std::string::npos, run.out.find("quara_file ok")) << run.out;
  // An ASSERT, because a file still in place would make the restore below prove nothing.
  ASSERT_FALSE(PathExists(path));
  run = Host({"list"});
  // The record must hold the absolute path although only "r.php" was given.
  EXPECT_NE(std::string::npos, run.out.find(JsonQuoted(path))) << run.out;

  run = Host({"restore", "r.php", md5});
  ASSERT_EQ(0, run.exitCode) << run.err;
  // The restore shortcut is answered as the server command restore_file; the console's restore
  // says "rollback ok" instead.
  EXPECT_NE(std::string::npos, run.out.find("restore_file ok")) << run.out;
  EXPECT_EQ(kShell, ReadFileBytes(path));

  // The white list knows the path by its absolute form, as the restore
  // listed it.
  const std::string taken = "\"filepath\":" + JsonQuoted(path) + ",\"iresult\":1";
  // This works without an allow before it, because the restore put the path on the white list.
  run = Host({"disallow", "r.php"});
  EXPECT_EQ(0, run.exitCode) << run.err;
  EXPECT_NE(std::string::npos, run.out.find(taken)) << run.out;
  run = Host({"allow", "r.php", md5});
  EXPECT_EQ(0, run.exitCode) << run.err;
  EXPECT_NE(std::string::npos, run.out.find(taken)) << run.out;
  // Listed by the relative name and removed by the absolute one: both must lead to the same entry.
  run = Host({"disallow", path});
  EXPECT_NE(std::string::npos, run.out.find(taken)) << run.out;
  run = Host({"disallow", path});
  // A second removal finds nothing, so allow had not left a second entry under another spelling of
  // the path.
  EXPECT_EQ(std::string::npos, run.out.find(taken)) << "not listed any more: " << run.out;
}

// list has two forms: JSON lines, where an empty store prints nothing on stdout, and a table,
// which always has a header and a closing count.
TEST_F(HostTest, ListForPeopleAndCleanupSayWhatTheyFound) {
  ProgramRun run = Host({"cleanup"});  // an empty store: nothing to look at
  ASSERT_EQ(0, run.exitCode) << run.err;
  EXPECT_EQ(0u, run.out.find("cleanup: removed 0 stored copies and 0 records in ")) << run.out;
  run = Host({"list"});
  EXPECT_EQ(0, run.exitCode);
  EXPECT_EQ("", run.out);  // JSON lines for scripts: none
  // The remark for a person goes to stderr, so a script reading stdout sees no line that is not
  // JSON.
  EXPECT_NE(std::string::npos, run.err.find("no quarantine records")) << run.err;
  run = Host({"list", "--table"});
  EXPECT_EQ(0, run.exitCode);
  // The header and the count line, with no rows between them.
  EXPECT_EQ(2u, Lines(run.out).size()) << run.out;
  EXPECT_EQ("0 records", Lines(run.out).back());

  const std::string first = MakeFile("t/first.php", "first");
  // Longer than the first path and quarantined after it, so that one table shows both the order of
  // the rows and whether the columns stretch to fit.
  const std::string second = MakeFile("t/a-longer-name.php", "second");
  ASSERT_EQ(0, Host({"quarantine", first}).exitCode);
  ASSERT_EQ(0, Host({"quarantine", second}).exitCode);
  run = Host({"list", "--table"});
  ASSERT_EQ(0, run.exitCode) << run.err;
  const std::vector<std::string> lines = Lines(run.out);
  // A header, two rows and the count.
  ASSERT_EQ(4u, lines.size()) << run.out;
  EXPECT_EQ(0u, lines[0].find("TIME")) << lines[0];
  // Newest first, every column where the header has it.
  const std::size_t pathColumn = lines[0].find("PATH"), sumColumn = lines[0].find("CHECKSUM");
  EXPECT_EQ(pathColumn, lines[1].find(second)) << run.out;
  EXPECT_EQ(pathColumn, lines[2].find(first)) << run.out;
  EXPECT_EQ(sumColumn, lines[1].find(Md5Hex("second"))) << run.out;
  EXPECT_EQ(sumColumn, lines[2].find(Md5Hex("first"))) << run.out;
  EXPECT_EQ("2 records", lines[3]);

  // A copy that no record uses is what housekeeping takes now.
  const std::string orphan = m_agent.StoreRoot() + "/quara_hex/" + Md5Hex("orphan");
  // Put straight into the store folder, so the database has no row for it.
  WriteFileBytes(orphan, "b3JwaGFu");
  // Written "after" the host starts, so that the start's own orphan pass
  // (which only takes copies older than the process) leaves it to cleanup.
  std::filesystem::last_write_time(orphan, std::filesystem::file_time_type::clock::now() + std::chrono::hours(1));
  run = Host({"cleanup"});
  EXPECT_EQ(0, run.exitCode) << run.err;
  EXPECT_EQ(0u, run.out.find("cleanup: removed 1 stored copy and 0 records in ")) << run.out;
  // The copies and records of the two quarantined files must survive; only the orphan goes. The
  // count of one is worded "copy", not "copies".
  EXPECT_NE(std::string::npos, run.out.find("; 2 stored copies and 2 records left\n")) << run.out;
  EXPECT_EQ("", run.err);
}

// Status 3 means that the store could not be opened at all, as against 1 for a failed operation
// and 2 for a usage error. The file to be quarantined must not be touched in that case.
TEST_F(HostTest, AStoreThatCannotBeSetUpEndsWithThree) {
  const std::string path = MakeFile("site/safe.php", kShell);
  struct Case {
    const char* what;
    std::string blocker;  // a file where the store needs a directory
    std::string err;
  };
  const Case cases[] = {
      // The folder is named as the platform spells it.
      {"store root", m_agent.StoreRoot(), "globalcfg is a file, not a folder"},
      {"database directory", m_agent.StoreRoot() + "/vestradb", "could not be set up: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears away the blocker of the case before.
    RemoveTree(m_agent.StoreRoot());
    // For the database case the store root must exist to hold the blocker. For the first case it
    // must not, since the blocker takes its very place.
    if (c.blocker != m_agent.StoreRoot()) oru::CDirCom(m_agent.Root()).mkpath(m_agent.StoreRoot());
    WriteFileBytes(c.blocker, "not a directory");
    const ProgramRun run = Host({"quarantine", path});
    EXPECT_EQ(3, run.exitCode);
    EXPECT_EQ("", run.out);
    EXPECT_NE(std::string::npos, run.err.find(c.err)) << run.err;
    if (c.blocker == m_agent.StoreRoot()) {
      // Only the first case names the store root as what could not be created; in the second the
      // root exists and the database folder fails.
      EXPECT_NE(std::string::npos, run.err.find("cannot create the store root ")) << run.err;
    }
    EXPECT_EQ(kShell, ReadFileBytes(path));
  }

  // The database file is a folder: the operator reads which file and what
  // SQLite says of it.
  RemoveTree(m_agent.StoreRoot());
  // mkpath makes webshell.db itself a directory. SQLite answers that with its code 14,
  // SQLITE_CANTOPEN, which the message must pass on.
  oru::CDirCom(m_agent.Root()).mkpath(m_agent.StoreRoot() + "/vestradb/webshell.db");
  ProgramRun run = Host({"cleanup"});
  EXPECT_EQ(3, run.exitCode);
  EXPECT_NE(std::string::npos, run.err.find("the quarantine database ")) << run.err;
  EXPECT_NE(std::string::npos, run.err.find("webshell.db cannot be opened: unable to open database file (open "
                                            "webshell db err:14)"))
      << run.err;

  // An agent folder that is a file.
  const std::string notAFolder = m_agent.Path("agent-file");
  WriteFileBytes(notAFolder, "x");
  // This run names its own agent directory, which is a file, so start-up fails before there is a
  // place for any store.
  run = Raw({"--agent-dir", notAFolder, "cleanup"});
  EXPECT_EQ(3, run.exitCode);
  EXPECT_NE(std::string::npos,
            run.err.find(": " + oru::CFileInfo(notAFolder).absoluteFilePath() + " is a file, not a folder"))
      << run.err;
}

TEST_F(HostTest, APathInTheSystemCodePageIsCarriedByteForByte) {
  // 0xE9 is not UTF-8 on its own; in the Windows code page 1252 it is a letter.
  const std::string path = MakeFile("site/caf\xe9.php", kShell);
  const std::string md5 = Md5Hex(kShell);
  ProgramRun run = Host({"quarantine", path, md5});
  ASSERT_EQ(0, run.exitCode) << run.err;
  // The lone byte must come out in the JSON unchanged, neither replaced nor dropped.
  EXPECT_NE(std::string::npos, run.out.find("\"warn_path\":" + JsonQuoted(path))) << run.out;
  EXPECT_FALSE(oru::CFileInfo::exists(path));
  run = Host({"restore", path, md5});
  // The restore finds the record only if the path was stored with the same bytes as it is asked
  // for now.
  ASSERT_EQ(0, run.exitCode) << run.err;
  EXPECT_EQ("T_MSG_CMD_RSP\t{\"cmd_idx\":\"1\",\"iresult\":1,\"sresult\":\"restore_file ok\"}\n", run.out);
  EXPECT_EQ(kShell, ReadFileBytes(path));
}

TEST_F(HostTest, ShortcutsForTheConsoleOperations) {
  const std::string path = MakeFile("site/ops.php", kShell);
  const std::string md5 = Md5Hex(kShell);
  // Gives the allow below a quarantined file to bring back.
  ASSERT_EQ(0, Host({"quarantine", path}).exitCode);
  struct Case {
    std::vector<std::string> args;
    std::string body;
    int exitCode;
    std::string err;
  };
  // The rows run in order on one store, so they cannot be shuffled: allow lists the path, the
  // first disallow takes it off, and the second finds nothing and ends with 1. restore-since ends
  // with 0 although its reply has iresult 0.
  const Case cases[] = {
      {{"allow", path, md5},
       "{\"cmd_idx\":\"1\",\"file_opt\":\"addwhitelist\",\"checksum\":\"" + md5 +
           "\",\"filepath\":" + JsonQuoted(path) + ",\"iresult\":1,\"sresult\":\"\"}",
       0,
       ""},
      {{"disallow", path},
       "{\"cmd_idx\":\"1\",\"file_opt\":\"removewhitelist\",\"checksum\":\"\",\"filepath\":" + JsonQuoted(path) +
           ",\"iresult\":1,\"sresult\":\"\"}",
       0,
       ""},
      {{"disallow", path},
       "{\"cmd_idx\":\"1\",\"file_opt\":\"removewhitelist\",\"checksum\":\"\",\"filepath\":" + JsonQuoted(path) +
           ",\"iresult\":0,\"sresult\":\"opt:removewhitelist err:2 (the path is not listed)\"}",
       1,
       "sorvane-host: removewhitelist failed: the path is not on the white list (opt:removewhitelist err:2)\n"},
      {{"restore-since", "60", "--force"},
       "{\"cmd_idx\":\"1\",\"file_opt\":\"restorebytime\",\"checksum\":\"\",\"filepath\":\"\",\"iresult\":0,"
       "\"sresult\":\"\"}",
       0,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    const ProgramRun run = Host(c.args);
    EXPECT_EQ(c.exitCode, run.exitCode) << run.err;
    EXPECT_EQ("T_MSG_FILEOPT_RSP\t" + c.body + "\n", run.out);
    // stderr must be empty on success, and on failure it must hold the reason in words, once.
    EXPECT_EQ(c.err, run.err);
  }
  // allow restored the file before listing it.
  EXPECT_EQ(kShell, ReadFileBytes(path));
  EXPECT_EQ(0, Host({"cleanup"}).exitCode);
}

// The agent directory is derived from where the program lies: run from inst/bin/x64 it must take
// inst as the agent and put its store in inst/globalcfg.
TEST_F(HostTest, WithoutAnAgentDirectoryTheProgramsOwnLayoutIsUsed) {
  // <agent>/bin/x64/sorvane-host with its libraries beside it.
  const fs::path bin = fs::path(m_agent.Path("inst/bin/x64"));
  fs::create_directories(bin);
  const fs::path from = fs::path(m_host).parent_path();
  for (const auto& entry : fs::directory_iterator(from)) {
    const std::string name = entry.path().filename().string();
    const std::string ext = entry.path().extension().string();
    // The shared libraries are copied too, because the program has to start from the new folder;
    // the other files beside it are left out.
    if (name == fs::path(m_host).filename().string() || ext == ".dll" || ext == ".so") {
      fs::copy_file(entry.path(), bin / name);
    }
  }
  const std::string copy = (bin / fs::path(m_host).filename()).string();
  // Added to the bits already there, so that the copy can be run whatever mode it was given.
  fs::permissions(copy, fs::perms::owner_exec, fs::perm_options::add);
  const ProgramRun run = RunProgram(copy, {"cleanup"}, "", m_scratch);
  EXPECT_EQ(0, run.exitCode) << run.err;
  EXPECT_TRUE(oru::CFileInfo::exists(m_agent.Path("inst/globalcfg/vestradb/webshell.db")));
}

}  // namespace
}  // namespace svtest

namespace svtest {
namespace {

// Two agents' processes on one store at once, each with its own files: the
// database's locks make the second wait, never fail.
TEST_F(HostTest, TwoHostsOnOneStoreAtOnceLoseNothing) {
  // Each side sends this many quarantines, each followed at once by the restore of the same file,
  // so both processes keep writing to the store while the other does.
  const int pairs = 100;
  struct Side {
    std::string input, scratch;
    std::vector<std::pair<std::string, std::string>> files;  // path, bytes
    ProgramRun run;
  } sides[2];
  for (int s = 0; s < 2; ++s) {
    Side& side = sides[s];
    // The two programs run at the same time, so each gets a folder of its own for its streams.
    side.scratch = m_agent.Path("streams" + std::to_string(s));
    fs::create_directories(side.scratch);
    for (int i = 0; i < pairs; ++i) {
      // Side and number are both in the bytes, so no two files share a checksum, neither within a
      // side nor across them.
      const std::string bytes = std::string(kShell) + "// " + std::to_string(s) + "/" + std::to_string(i) + "\n";
      const std::string path = MakeFile("side" + std::to_string(s) + "/" + std::to_string(i) + ".php", bytes);
      side.files.emplace_back(path, bytes);
      const std::string idx = std::to_string(s) + "-" + std::to_string(i);
      side.input += "{\"to\":\"server\",\"doc\":" + ServerJson("quara_file", idx, Md5Hex(bytes), path) + "}\n";
      side.input += "{\"to\":\"server\",\"doc\":" + ServerJson("restore_file", idx, Md5Hex(bytes), path) + "}\n";
    }
  }
  ASSERT_EQ(0, Host({"cleanup"}).exitCode);  // the store exists before both start

  // The thread writes only sides[1].run and this thread only sides[0].run, and neither is read
  // before the join, so no lock is needed.
  std::thread other([&] {
    sides[1].run =
        RunProgram(m_host, {"--agent-dir", m_agent.AgentDir(), "serve"}, sides[1].input, sides[1].scratch, 600);
  });
  sides[0].run =
      RunProgram(m_host, {"--agent-dir", m_agent.AgentDir(), "serve"}, sides[0].input, sides[0].scratch, 600);
  // The join has to come before the ASSERTs below: one that returned early with the thread still
  // joinable would end the whole program.
  other.join();

  for (const Side& side : sides) {
    ASSERT_EQ(0, side.run.exitCode) << side.run.err;
    int ok = 0;
    for (const std::string& line : Lines(side.run.out)) {
      // Skips the warnings, so that only replies are counted.
      if (line.rfind("T_MSG_CMD_RSP\t", 0) != 0) continue;
      EXPECT_NE(std::string::npos, line.find("\"iresult\":1,")) << line;
      ++ok;
    }
    // 100 quarantines and 100 restores give 200 replies for each side, every one of them with
    // iresult 1.
    EXPECT_EQ(2 * pairs, ok);
    for (const auto& file : side.files) EXPECT_EQ(file.second, ReadFileBytes(file.first)) << file.first;
  }
  // Each restore listed its path; neither process's entries overwrote the other's.
  const std::map<std::string, std::string> list = ListedIn(m_agent.StoreRoot() + "/whitelist.db");
  for (const Side& side : sides) {
    for (const auto& file : side.files) EXPECT_EQ(1u, list.count(file.first)) << file.first;
  }
  EXPECT_EQ("", Host({"list"}).out);  // every record that was written was taken back

  sqlite3* db = nullptr;
  // Opened read-only and without the create flag, so a missing database is an error here and not a
  // new empty file that would pass the check.
  ASSERT_EQ(SQLITE_OK, sqlite3_open_v2((m_agent.StoreRoot() + "/vestradb/webshell.db").c_str(), &db,
                                       SQLITE_OPEN_READONLY, nullptr));
  sqlite3_stmt* stmt = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &stmt, nullptr));
  ASSERT_EQ(SQLITE_ROW, sqlite3_step(stmt));
  // integrity_check gives a single row "ok" when it finds nothing wrong. The text belongs to the
  // statement, so it is compared before the statement is finalized.
  EXPECT_STREQ("ok", reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
  sqlite3_finalize(stmt);
  sqlite3_close(db);
}

}  // namespace
}  // namespace svtest
