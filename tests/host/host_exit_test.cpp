// sorvane-host's exit status and what it says on stderr: whether each
// operation worked, in words a person reads and with the module's code.
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/host_fixture.h"
#include "platform/oru/agent_layout.h"
#include "support/test_sqlite_vfs.h"
#include "support/test_text.h"

namespace fs = std::filesystem;

namespace svtest {
namespace {

// Another process's write transaction on the store's database: readers go
// on, every writer waits out its busy time and fails.
class DatabaseWriteLock {
 public:
  // The database must already exist, since SQLITE_OPEN_READWRITE without the create flag does not
  // make one. BEGIN IMMEDIATE takes the write lock at once; a plain BEGIN would hold nothing until
  // its first write.
  explicit DatabaseWriteLock(const std::string& path) {
    EXPECT_EQ(SQLITE_OK, sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE, PlainSqliteVfs()));
    EXPECT_EQ(SQLITE_OK, sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr)) << sqlite3_errmsg(m_db);
  }
  ~DatabaseWriteLock() { Release(); }
  // Ends the transaction without changing any data. Clearing the handle lets a test release early
  // and the destructor call this again with no effect.
  void Release() {
    if (m_db == nullptr) return;
    sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(m_db);
    m_db = nullptr;
  }

 private:
  sqlite3* m_db = nullptr;
};

// The file is there only after some host command has made the store, so tests run one before
// taking the lock.
std::string DatabaseOf(const TempAgent& agent) { return agent.StoreRoot() + "/vestradb/webshell.db"; }

TEST_F(HostTest, TheExitStatusSaysWhetherTheOperationWorked) {
  const std::string path = MakeFile("site/shell.php", kShell);
  const std::string md5 = Md5Hex(kShell);
  const std::string other = Md5Hex("other");
  // Made and then removed, so that its folder exists and only the file itself is missing.
  const std::string none = MakeFile("site/gone.php", "x");
  fs::remove(none);
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int exitCode;
    std::string err;  // all of stderr
  };
  // The cases share one store and run in this order. The wrong checksum must leave the file in
  // place for the third case to quarantine, the restore needs that record, and the last quarantine
  // empties the path again for the restore-since step below.
  const Case cases[] = {
      {"a wrong checksum",
       {"quarantine", path, other},
       1,
       "sorvane-host: quara_file failed: the file's checksum is not the one given (md5 not match)\n"},
      {"a missing file",
       {"quarantine", none, md5},
       1,
       "sorvane-host: quara_file failed: no regular file at this path: nothing is there, or a folder, a link or a "
       "device, which are not taken (file not found)\n"},
      {"a quarantine", {"quarantine", path, md5}, 0, ""},
      {"a restore of no record",
       {"server", ServerJson("restore_file", "7", other, path)},
       1,
       "sorvane-host: restore_file failed: no record of this path with this checksum, and no file at the path "
       "(restore_file record not found)\n"},
      {"a console restore of no record",
       {"console", ConsoleJson("restore", "8", path, other)},
       1,
       "sorvane-host: restore failed: no record of this path with this checksum (iresult 2)\n"},
      {"a restore", {"restore", path, md5}, 0, ""},
      {"a quarantine again", {"quarantine", path, md5}, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ProgramRun run = Host(c.args);
    EXPECT_EQ(c.exitCode, run.exitCode) << run.err;
    EXPECT_EQ(c.err, run.err);
    // The module's reply goes to stdout on failure as well, so a caller can read the code there
    // while stderr carries the words.
    EXPECT_NE(std::string::npos, run.out.find("\"iresult\":")) << "the reply is printed either way: " << run.out;
  }

  // restorebytime answers 0 also when it skipped a file; the host counts
  // the skipped file.
  WriteFileBytes(path, "a file of the site's own");
  // The last case left one quarantined record, and its path is now taken by a new file. That one
  // skipped file is the "1 file" of the message and turns the exit status to 1.
  ProgramRun run = Host({"restore-since", "60"});
  EXPECT_EQ(1, run.exitCode);
  EXPECT_NE(std::string::npos, run.out.find("\"iresult\":0,")) << run.out;
  EXPECT_EQ(
      "sorvane-host: restorebytime failed: 1 file was not restored; " + path + ": restore path is occupied by a file\n",
      run.err);
  EXPECT_EQ("a file of the site's own", ReadFileBytes(path));
}

TEST_F(HostTest, ADatabaseThatAnotherProcessHoldsIsNamedInWords) {
  const std::string path = MakeFile("site/locked.php", kShell);
  ASSERT_EQ(0, Host({"cleanup"}).exitCode);  // the store, with its database
  DatabaseWriteLock lock(DatabaseOf(m_agent));
  const ProgramRun run = Host({"quarantine", path});
  EXPECT_EQ(1, run.exitCode);
  // The meaning of iresult depends on the operation: quara_file answers 1 when it worked, so 0 is
  // a failure here, while restorebytime can answer 0 in either case.
  EXPECT_NE(std::string::npos, run.out.find("\"iresult\":0,")) << run.out;
  EXPECT_NE(std::string::npos, run.err.find("sorvane-host: quara_file failed: the quarantine database is locked by "
                                            "another process (SQLite Error:5)"))
      << run.err;
  // When no record can be written, the file must stay where it was with its content whole;
  // otherwise nothing would say how to bring it back.
  EXPECT_EQ(kShell, ReadFileBytes(path));
}

TEST_F(HostTest, TheRestoreShortcutLeavesWhatStandsAtThePathUnlessForced) {
  const std::string path = MakeFile("site/back.php", kShell);
  const std::string md5 = Md5Hex(kShell);
  ASSERT_EQ(0, Host({"quarantine", path}).exitCode);

  WriteFileBytes(path, "the site's new file");
  ProgramRun run = Host({"restore", path, md5});
  EXPECT_EQ(1, run.exitCode);
  EXPECT_EQ("", run.out);  // nothing was sent to the module
  EXPECT_EQ("sorvane-host: restore: a file stands at " + path + "; nothing restored (--force replaces it)\n", run.err);
  EXPECT_EQ("the site's new file", ReadFileBytes(path));

  fs::remove(path);
  // A folder occupies the path just as a file does, but gets its own wording.
  fs::create_directory(path);
  run = Host({"restore", path, md5});
  EXPECT_EQ(1, run.exitCode);
  EXPECT_NE(std::string::npos, run.err.find("a folder stands at " + path)) << run.err;
  // fs::remove deletes only an empty folder, so this also fails the test if the refused restore
  // had put something inside.
  fs::remove(path);

  WriteFileBytes(path, "the site's new file");
  // The two refusals must not use up the record: the same path and checksum still restore once
  // --force is given.
  run = Host({"restore", path, md5, "--force"});
  EXPECT_EQ(0, run.exitCode) << run.err;
  EXPECT_NE(std::string::npos, run.out.find("\"restore_file ok\"")) << run.out;
  EXPECT_EQ(kShell, ReadFileBytes(path));

  // An unknown option is a usage error with status 2, apart from status 1 for an operation that
  // failed or was refused.
  run = Host({"restore", path, md5, "--hard"});
  EXPECT_EQ(2, run.exitCode);
  EXPECT_NE(std::string::npos, run.err.find("restore takes PATH MD5 [--force]")) << run.err;
}

TEST_F(HostTest, ListAndWhitelistReadAStoreAndNeverMakeOne) {
  for (const char* command : {"list", "whitelist"}) {
    for (const bool table : {false, true}) {
      SCOPED_TRACE(std::string(command) + (table ? " --table" : ""));
      std::vector<std::string> args = {command};
      if (table) args.push_back("--table");
      const ProgramRun run = Host(args);
      // Status 3 means there is no store to read. Each of the four runs also checks that none was
      // made, so the next one starts from the same state.
      EXPECT_EQ(3, run.exitCode);
      EXPECT_EQ("", run.out);
      // The folder as the platform spells it.
      EXPECT_EQ("sorvane-host: no store at " + oru::CFileInfo(m_agent.StoreRoot()).absoluteFilePath() + "\n", run.err);
      EXPECT_FALSE(StoreRootExists());
    }
  }
  // A mistyped agent folder is not made either.
  const ProgramRun typo = Raw({"--agent-dir", m_agent.Path("agnet"), "list"});
  EXPECT_EQ(3, typo.exitCode);
  EXPECT_FALSE(PathExists(m_agent.Path("agnet")));

  const std::string path = MakeFile("site/listed.php", kShell);
  const std::string md5 = Md5Hex(kShell);
  ASSERT_EQ(0, Host({"quarantine", path}).exitCode);
  // Quarantine made the store but listed no path. An empty list is a success, and its note goes to
  // stderr so that stdout holds nothing but entries.
  ProgramRun run = Host({"whitelist"});
  EXPECT_EQ(0, run.exitCode) << run.err;
  EXPECT_EQ("", run.out);
  EXPECT_EQ("sorvane-host: no paths on the white list\n", run.err);

  // A restore lists its path.
  ASSERT_EQ(0, Host({"restore", path, md5}).exitCode);
  const std::string second = MakeFile("site/a-longer-name.php", "second");
  ASSERT_EQ(0, Host({"allow", second, Md5Hex("second")}).exitCode);
  run = Host({"whitelist"});
  EXPECT_EQ(0, run.exitCode) << run.err;
  // One JSON object a line, and the order is checked too: the path added second comes first.
  EXPECT_EQ("{\"path\":" + JsonQuoted(second) + ",\"md5\":\"" + Md5Hex("second") +
                "\"}\n{\"path\":" + JsonQuoted(path) + ",\"md5\":\"" + md5 + "\"}\n",
            run.out);
  run = Host({"whitelist", "--table"});
  EXPECT_EQ(0, run.exitCode) << run.err;
  const std::vector<std::string> lines = Lines(run.out);
  // A heading, two rows and the count. This stops the test on failure because the lines are
  // indexed below.
  ASSERT_EQ(4u, lines.size()) << run.out;
  EXPECT_EQ(0u, lines[0].find("PATH")) << run.out;
  // The two paths differ in length, so equal offsets show that the path column is padded to fit
  // the longer one.
  EXPECT_EQ(lines[0].find("CHECKSUM"), lines[1].find(Md5Hex("second"))) << run.out;
  EXPECT_EQ(lines[0].find("CHECKSUM"), lines[2].find(md5)) << run.out;
  EXPECT_EQ("2 paths", lines[3]);
  run = Host({"whitelist", "all"});
  EXPECT_EQ(2, run.exitCode);
  EXPECT_NE(std::string::npos, run.err.find("whitelist takes [--table]")) << run.err;
}

// Housekeeping that cannot delete a record keeps the copy; the host says
// which and why, fails, and the log has it too. The next run does it.
TEST_F(HostTest, CleanupSaysWhatItCouldNotDoAndFails) {
  const std::string path = MakeFile("site/old.php", kShell);
  ASSERT_EQ(0, Host({"quarantine", path}).exitCode);
  std::vector<std::string> copies;
  for (const auto& entry : fs::directory_iterator(m_agent.StoreRoot() + "/quarantine")) {
    copies.push_back(entry.path().filename().string());
    // Moves the copy's write time back 24 * 62 = 1488 hours, or 62 days. The record is left alone,
    // so it is the file's time that makes the copy old enough for cleanup to remove.
    fs::last_write_time(entry.path(), fs::last_write_time(entry.path()) - std::chrono::hours(24 * 62));
  }
  ASSERT_EQ(1u, copies.size());

  DatabaseWriteLock lock(DatabaseOf(m_agent));
  ProgramRun run = Host({"cleanup"});
  EXPECT_EQ(1, run.exitCode);
  // Only the start of the line is compared; what follows "in " is left open.
  EXPECT_EQ(0u, run.out.find("cleanup: removed 0 stored copies and 0 records in ")) << run.out;
  EXPECT_EQ("sorvane-host: cleanup: stored copy " + copies[0] +
                " kept: its records cannot be deleted: the quarantine database is locked by another process "
                "(SQLite Error:5)\n"
                "sorvane-host: cleanup could not do everything: 1 step failed; the next cleanup tries again\n",
            run.err);
  EXPECT_NE(std::string::npos, ReadFileBytes(oru::CAgentLayout(m_agent.AgentDir()).LogFile())
                                   .find("housekeeping: stored copy " + copies[0] + " kept, its records not deleted"));
  // The copy is still old and still has its record, so with the lock gone the same command can
  // finish the work.
  lock.Release();

  run = Host({"cleanup"});
  EXPECT_EQ(0, run.exitCode) << run.err;
  EXPECT_EQ(0u, run.out.find("cleanup: removed 1 stored copy and 1 record in ")) << run.out;
  EXPECT_NE(std::string::npos, run.out.find("; 0 stored copies and 0 records left\n")) << run.out;
  EXPECT_EQ("", run.err);
}

TEST_F(HostTest, ServeRefusesALineLongerThanItsLimitAndGoesOn) {
  const std::string path = MakeFile("site/after.php", kShell);
  // The padding alone is 2 << 20 = 2097152 bytes, twice the limit. The host must drop the whole
  // line up to its newline, or the rest would be taken for further commands.
  const std::string overlong =
      "{\"to\":\"server\",\"doc\":" + ServerJson("quara_file", std::string(2 << 20, '7'), Md5Hex(kShell), path) + "}";
  // The second line is cut to 1048576 + 1 bytes, the shortest length that is refused. The third is
  // an ordinary command that must still be carried out.
  const std::string input = overlong + "\n" + overlong.substr(0, (1 << 20) + 1) + "\n" +
                            "{\"to\":\"server\",\"doc\":" + ServerJson("quara_file", "next", Md5Hex(kShell), path) +
                            "}\n";
  const ProgramRun run = Host({"serve"}, input);
  EXPECT_EQ(0, run.exitCode) << run.err;
  // Position 0 shows that the refused lines put nothing on stdout before this reply.
  EXPECT_EQ(0u, run.out.find("T_MSG_CMD_RSP\t{\"cmd_idx\":\"next\",\"iresult\":1,\"sresult\":\"quara_file ok\"}\n"))
      << run.out.substr(0, 300);
  // Refused lines count as commands read, hence 3 read and 2 failed, yet serve itself still exits
  // with 0.
  EXPECT_EQ(
      "sorvane-host: line 1: longer than 1048576 bytes\n"
      "sorvane-host: line 2: longer than 1048576 bytes\n"
      "sorvane-host: serve: 3 commands read, 2 failed\n",
      run.err);
  EXPECT_FALSE(PathExists(path));
}

}  // namespace
}  // namespace svtest
