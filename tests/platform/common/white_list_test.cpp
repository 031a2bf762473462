/*
 * Exercises the white list through its public calls and checks each result twice, by look-up and
 * by reading the database from outside. The list is one object for the whole process, so a test
 * reaches a fresh state through the fixture's new agent folder and through Reopen, which makes the
 * list close its database and open it again. The tests on bad input put a damaged old list or
 * database in place and expect refusal with the file's bytes unchanged. Those on failing I/O arm a
 * fault around one change and disarm it before they read the state back.
 */
#include "platform/common/white_list_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <string>

#include "platform/oru/dir_com.h"
#include "support/db_pages.h"
#include "support/fault_seam.h"
#include "support/temp_agent.h"

namespace svtest {
namespace {

TEST_F(WhiteListTest, ListFileLiesInTheAgentsGlobalConfig) {
  EXPECT_EQ(fs::path(CWhiteList::ListFilePath()), fs::path(file_));
  // Creating another agent moves the application path to it, and the list's path must follow
  // without a reopen.
  svtest::TempAgent other;
  EXPECT_EQ(fs::path(CWhiteList::ListFilePath()), fs::path(other.StoreRoot() + "/whitelist.db"));
}

TEST_F(WhiteListTest, AddReplaceRemoveAndLookUp) {
  const std::string path = "C:\\Program Files\\Tool\\tool.exe";
  EXPECT_FALSE(list_->IsPathInWhiteList(path, ""));
  // A look-up alone does not create the database; the first stored entry does.
  EXPECT_FALSE(svtest::PathExists(file_));

  int err = 99;  // left alone on success
  ASSERT_TRUE(list_->AddPath(path, kMd5A, &err));
  EXPECT_EQ(err, 99);
  EXPECT_TRUE(list_->IsPathInWhiteList(path, kMd5A));
  // An empty checksum asks only whether the path is listed, a given one must match as well.
  EXPECT_TRUE(list_->IsPathInWhiteList(path, ""));
  EXPECT_FALSE(list_->IsPathInWhiteList(path, kMd5B));
  // Paths are compared byte for byte: neither another case nor a trailing space matches.
  EXPECT_FALSE(list_->IsPathInWhiteList("c:\\program files\\tool\\tool.exe", ""));
  EXPECT_FALSE(list_->IsPathInWhiteList(path + " ", ""));
  std::string md5;
  ASSERT_TRUE(list_->GetWhitePathMd5(path, md5));
  EXPECT_EQ(md5, kMd5A);

  // Adding a listed path replaces its checksum.
  ASSERT_TRUE(list_->AddPath(path, kMd5B, nullptr));
  ASSERT_TRUE(list_->AddPath("/opt/other", kMd5A, nullptr));
  EXPECT_FALSE(list_->IsPathInWhiteList(path, kMd5A));
  EXPECT_TRUE(list_->IsPathInWhiteList(path, kMd5B));
  EXPECT_EQ(OnDisk(), (std::map<std::string, std::string>{{path, kMd5B}, {"/opt/other", kMd5A}}));

  ASSERT_TRUE(list_->RemovePath(path, &err));
  EXPECT_EQ(err, 99);
  EXPECT_FALSE(list_->IsPathInWhiteList(path, ""));
  EXPECT_FALSE(list_->GetWhitePathMd5(path, md5));
  EXPECT_TRUE(list_->IsPathInWhiteList("/opt/other", kMd5A));
  EXPECT_EQ(OnDisk(), (std::map<std::string, std::string>{{"/opt/other", kMd5A}}));

  EXPECT_FALSE(list_->RemovePath(path, &err));
  // Removing an unlisted path is an error of its own here, whereas ChangePaths lets it pass.
  EXPECT_EQ(err, emWhiteListNotListed);
  EXPECT_FALSE(list_->RemovePath(path, nullptr));
  EXPECT_FALSE(list_->AddPath("", kMd5A, &err));
  EXPECT_EQ(err, emWhiteListEmptyPath);
  EXPECT_FALSE(list_->AddPath("", kMd5A, nullptr));
}

TEST_F(WhiteListTest, SurvivesAReopen) {
  ASSERT_TRUE(list_->AddPath("/a", kMd5A, nullptr));
  ASSERT_TRUE(list_->AddPath("/b", kMd5B, nullptr));
  Reopen();
  EXPECT_TRUE(list_->IsPathInWhiteList("/a", kMd5A));
  EXPECT_TRUE(list_->IsPathInWhiteList("/b", kMd5B));
}

TEST_F(WhiteListTest, SeesWhatAnotherWriterChanged) {
  ASSERT_TRUE(list_->AddPath("/a", kMd5A, nullptr));
  // Makes the list read the row once, so that an answer kept from this look-up would show as stale
  // below.
  ASSERT_TRUE(list_->IsPathInWhiteList("/a", kMd5A));

  // Another process of the agent, on a connection of its own.
  sqlite3* other = nullptr;
  // Opened through the plain file layer, beside the list's own connection, which stays open.
  ASSERT_EQ(SQLITE_OK, sqlite3_open_v2(file_.c_str(), &other, SQLITE_OPEN_READWRITE, PlainSqliteVfs()));
  ASSERT_EQ(SQLITE_OK, sqlite3_exec(other,
                                    "delete from white_list where path='/a';"
                                    "insert into white_list values('/c','x');",
                                    nullptr, nullptr, nullptr));
  // No Reopen in between: the list has to notice the other connection's commit by itself.
  EXPECT_FALSE(list_->IsPathInWhiteList("/a", ""));
  EXPECT_TRUE(list_->IsPathInWhiteList("/c", "x"));
  // A changed checksum leaves the number of rows as it is, so this catches a check that looks at
  // the count alone.
  ASSERT_EQ(SQLITE_OK,
            sqlite3_exec(other, "update white_list set md5='y' where path='/c';", nullptr, nullptr, nullptr));
  EXPECT_TRUE(list_->IsPathInWhiteList("/c", "y"));
  sqlite3_close(other);

  // Changes build on what the other writer left.
  ASSERT_TRUE(list_->AddPath("/e", kMd5A, nullptr));
  // /a would be back here if the list had written out entries it remembered.
  EXPECT_EQ(OnDisk(), (std::map<std::string, std::string>{{"/c", "y"}, {"/e", kMd5A}}));
}

TEST_F(WhiteListTest, FollowsTheAppPathToAnotherList) {
  // Two lists alike in size and modification time: only the path differs.
  svtest::TempAgent other;
  const std::string otherFile = other.StoreRoot() + "/whitelist.json";
  svtest::WriteFileBytes(legacy_, R"({"version":1,"entries":[{"path":"/a","md5":"x"}]})");
  svtest::WriteFileBytes(otherFile, R"({"version":1,"entries":[{"path":"/b","md5":"x"}]})");
  // With equal times and sizes, contents remembered under those two alone would be served for the
  // wrong agent.
  fs::last_write_time(otherFile, fs::last_write_time(legacy_));

  // Needed because creating the other agent moved the application path away from this one.
  oru::CDirCom::SetCurrentAppPath(agent_.AppDir());
  EXPECT_TRUE(list_->IsPathInWhiteList("/a", "x"));
  oru::CDirCom::SetCurrentAppPath(other.AppDir());
  EXPECT_FALSE(list_->IsPathInWhiteList("/a", ""));
  EXPECT_TRUE(list_->IsPathInWhiteList("/b", "x"));
  // Going back must find the first list again, not the entries of the second.
  oru::CDirCom::SetCurrentAppPath(agent_.AppDir());
  EXPECT_TRUE(list_->IsPathInWhiteList("/a", "x"));
}

TEST_F(WhiteListTest, PathBytesRoundTripUnchanged) {
  const std::string paths[] = {
      "C:\\Users\\J\xE9r\xF4me\\caf\xE9.exe",  // code page bytes, not UTF-8
      "/tmp/\xFF\xFE\x80",
      "C:\\dir \"quoted\"\\a\\\\b",
      std::string("/ctl/\t\n\x01", 8),
  };
  for (const auto& p : paths) ASSERT_TRUE(list_->AddPath(p, kMd5A, nullptr)) << p;

  // Stored as the bytes they are, neither escaped nor converted.
  const std::map<std::string, std::string> stored = OnDisk();
  for (const auto& p : paths) EXPECT_EQ(1u, stored.count(p)) << p;

  Reopen();
  for (const auto& p : paths) EXPECT_TRUE(list_->IsPathInWhiteList(p, kMd5A)) << p;
  // The same name in UTF-8, where the single byte E9 becomes C3 A9. It must not match, as that
  // would mean paths are converted on the way.
  EXPECT_FALSE(list_->IsPathInWhiteList("C:\\Users\\J\xC3\xA9r\xC3\xB4me\\caf\xC3\xA9.exe", ""));
  // One row for each path shows that no two were folded into one and no converted copy was added.
  EXPECT_EQ(OnDisk().size(), std::size(paths));
}

TEST_F(WhiteListTest, UnreadableOldListIsNeitherUsedNorOverwritten) {
  const std::string cases[] = {
      "",
      "{",
      "[]",
      R"({"version":1})",
      R"({"version":2,"entries":[]})",
      R"({"version":1,"entries":{}})",
      R"({"version":1,"entries":[{"path":"/a"}]})",
      R"({"version":1,"entries":[{"path":1,"md5":"x"}]})",
      R"({"version":1,"entries":[{"path":"","md5":"x"}]})",
      R"({"version":1,"entries":[]} trailing)",
  };
  // The cases share one agent and one file name: each content overwrites the one before, and since
  // none is taken over, none can affect the next.
  for (const auto& content : cases) {
    SCOPED_TRACE(content);
    svtest::WriteFileBytes(legacy_, content);
    ExpectUnreadable();
    EXPECT_EQ(svtest::ReadFileBytes(legacy_), content);
    // The .imported name marks a finished take-over, so it must not appear for a list that was
    // refused.
    EXPECT_FALSE(svtest::PathExists(legacy_ + ".imported"));
  }

  // Once repaired it is taken over.
  svtest::WriteFileBytes(legacy_, R"({"version":1,"entries":[{"path":"/a","md5":"m"}]})");
  EXPECT_TRUE(list_->IsPathInWhiteList("/a", "m"));
  EXPECT_EQ(OnDisk(), (std::map<std::string, std::string>{{"/a", "m"}}));
}

// A database that is not one, is another program's, is of a later layout
// or has a damaged page: nothing is read from it and nothing written to it.
TEST_F(WhiteListTest, UnreadableDatabaseIsNeitherUsedNorOverwritten) {
  ASSERT_TRUE(list_->AddPath("/a", kMd5A, nullptr));
  // Closes the database with its log folded in, so that the bytes of the main file alone are a
  // full copy.
  Reopen();
  const std::string good = svtest::ReadFileBytes(file_);
  ASSERT_FALSE(good.empty());
  const auto withSql = [&](const char* sql) {
    sqlite3* raw = nullptr;
    EXPECT_EQ(SQLITE_OK, sqlite3_open_v2(file_.c_str(), &raw, SQLITE_OPEN_READWRITE, PlainSqliteVfs()));
    EXPECT_EQ(SQLITE_OK, sqlite3_exec(raw, sql, nullptr, nullptr, nullptr)) << sqlite3_errmsg(raw);
    sqlite3_close(raw);
    // The comparison further down reads only the main file, so the edit must not be left in the
    // log.
    EXPECT_TRUE(svtest::CheckpointInto(file_));
  };
  struct Case {
    const char* what;
    std::function<void()> damage;
  };
  const Case cases[] = {
      {"other bytes", [&] { svtest::WriteFileBytes(file_, "not a list"); }},
      {"a later layout", [&] { withSql("pragma user_version=2"); }},
      {"another program's database",
       [&] { withSql("drop table white_list; create table t(x); pragma user_version=0"); }},
      {"no table, marked as made", [&] { withSql("drop table white_list"); }},
      {"a damaged page",
       [&] {
         svtest::DbPages pages(file_);
         // The root page is where a walk through the table's rows starts.
         ASSERT_TRUE(pages.Damage(svtest::RootPageOf(file_, "white_list")));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case damages the same file, so each begins from the intact copy.
    svtest::WriteFileBytes(file_, good);
    c.damage();
    const std::string damaged = svtest::ReadFileBytes(file_);
    ExpectUnreadable();
    // Closes the database before the comparison, so that a write made on closing would be seen
    // too.
    Reopen();
    EXPECT_EQ(svtest::ReadFileBytes(file_), damaged);
  }

  // Once repaired it is used again.
  svtest::WriteFileBytes(file_, good);
  EXPECT_TRUE(list_->IsPathInWhiteList("/a", kMd5A));
}

TEST_F(WhiteListTest, ListInTheWayOfADirectoryIsAReadFailure) {
  for (const std::string& name : {legacy_, file_}) {
    SCOPED_TRACE(name);
    fs::create_directory(name);
    ExpectUnreadable();
    EXPECT_TRUE(fs::is_directory(name));
    // Only one of the two exists in a round. remove returns false for a missing name and throws
    // for a folder that is not empty.
    fs::remove(legacy_);
    fs::remove(file_);
  }
}

// Uses no fixture, as the agent here must lack its store root. Adding fails as a write and not as
// a read: without the folder there is no list, which counts as empty.
TEST(WhiteListStoreRoot, MissingStoreRootFailsTheWriteAndMakesNothing) {
  svtest::TempAgent agent(false);
  CWhiteList* list = CSingleton<CWhiteList>::GetInstance();
  ASSERT_NE(list, nullptr);
  int err = 0;
  EXPECT_FALSE(list->AddPath("/a", kMd5A, &err));
  EXPECT_EQ(err, emWhiteListWriteFailed);
  EXPECT_FALSE(list->IsPathInWhiteList("/a", ""));
  EXPECT_FALSE(svtest::PathExists(agent.StoreRoot()));
}

TEST_F(WhiteListTest, FailedCommitKeepsTheListAsItWas) {
  ASSERT_TRUE(list_->AddPath("/a", kMd5A, nullptr));
  const auto before = OnDisk();

  svtest::FaultSeam fault(1, SQLITE_IOERR, svtest::FaultSeam::OpDatabase);
  int err = 0;
  EXPECT_FALSE(list_->AddPath("/b", kMd5B, &err));
  EXPECT_TRUE(fault.Fired());
  EXPECT_EQ(err, emWhiteListWriteFailed);

  // The look-up has to succeed after the failed add, and it leaves the database open, so that the
  // fault armed next hits the removal.
  ASSERT_TRUE(list_->IsPathInWhiteList("/a", kMd5A));
  fault.Arm(1, SQLITE_IOERR, svtest::FaultSeam::OpDatabase);
  err = 0;
  EXPECT_FALSE(list_->RemovePath("/a", &err));
  EXPECT_EQ(err, emWhiteListWriteFailed);
  // OnDisk reads the file next and must not meet the fault.
  fault.Disarm();

  EXPECT_EQ(OnDisk(), before);
  EXPECT_FALSE(list_->IsPathInWhiteList("/b", ""));
  EXPECT_TRUE(list_->IsPathInWhiteList("/a", kMd5A));
}

TEST_F(WhiteListTest, EveryFailingStepOfAStoreLeavesTheListAsItWas) {
  ASSERT_TRUE(list_->AddPath("/a", kMd5A, nullptr));
  const auto before = OnDisk();

  // Fail the 1st, 2nd, ... I/O step of SQLite in the change until one
  // change gets through untouched.
  bool stored = false;
  // The limit ends the loop if no store ever succeeds; the check after it then fails.
  for (int k = 1; k <= 50 && !stored; ++k) {
    SCOPED_TRACE(k);
    ASSERT_TRUE(list_->IsPathInWhiteList("/a", kMd5A));  // open, so only the change is hit
    svtest::FaultSeam fault(k, SQLITE_IOERR, svtest::FaultSeam::OpDatabase);
    int err = 0;
    stored = list_->AddPath("/b", kMd5B, &err);
    const bool fired = fault.Fired();
    // True if SQLite made no further step after the failed one. With k = 5, a count of 5 means the
    // fifth step was the last, while a larger count means more I/O followed it.
    const bool lastStep = fault.Count() == k;
    fault.Disarm();
    if (stored) {
      EXPECT_FALSE(fired);
      break;
    }
    EXPECT_TRUE(fired);
    EXPECT_EQ(err, emWhiteListWriteFailed);
    if (lastStep && OnDisk() != before) {
      // The commit's flush of the log: the change may be on disk without
      // being known to be durable, so it is not acknowledged; what is read
      // back is the database as it is.
      EXPECT_TRUE(list_->IsPathInWhiteList("/b", kMd5B));
      // Takes the entry out again so that the next k starts from /a alone, as the first did.
      ASSERT_TRUE(list_->RemovePath("/b", nullptr));
      continue;
    }
    EXPECT_EQ(OnDisk(), before);
    EXPECT_FALSE(list_->IsPathInWhiteList("/b", ""));
  }
  ASSERT_TRUE(stored);
  EXPECT_EQ(OnDisk(), (std::map<std::string, std::string>{{"/a", kMd5A}, {"/b", kMd5B}}));
}

}  // namespace
}  // namespace svtest
