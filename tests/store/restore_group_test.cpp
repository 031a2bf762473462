// Many restores made durable together: each file ends as it would on its
// own, one file's failure leaves the others alone, what the group cannot
// make durable goes one file at a time, and whichever step fails every
// file is back whole or still in quarantine, and listed only when back.
#include <sqlite3.h>

#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "platform/common/white_list.h"
#include "store/staging_file.h"
#include "store/store_fixture.h"
#include "support/forwarding_env.h"
#include "support/sys_codes.h"

namespace svtest {
namespace {

struct GroupFile {
  std::string path, bytes;
};

class RestoreGroupTest : public StoreTest {
 protected:
  // `n` files of distinct bytes spread over three folders, quarantined.
  std::vector<GroupFile> Quarantined(const std::string& under, int n, unsigned seed) {
    std::vector<GroupFile> files;
    std::vector<QuaraFileRequest> requests;
    for (int i = 0; i < n; ++i) {
      const std::string bytes = Pattern(3000 + 100 * static_cast<std::size_t>(i), seed + static_cast<unsigned>(i));
      files.push_back(
          {MakeFile(under + "/d" + std::to_string(i % 3) + "/f" + std::to_string(i) + ".php", bytes), bytes});
      requests.push_back({"", files.back().path, Md5Hex(bytes)});
    }
    std::vector<QuaraFileAnswer> answers;
    m_store->DoQuaraFiles(requests, answers);
    for (const QuaraFileAnswer& a : answers) EXPECT_TRUE(a.stored) << a.err;
    return files;
  }
  std::vector<RestoreFileAnswer> Group(const std::vector<GroupFile>& files) {
    std::vector<RestoreFileRequest> requests;
    for (const GroupFile& f : files) requests.push_back({"", f.path, Md5Hex(f.bytes)});
    std::vector<RestoreFileAnswer> answers;
    m_store->DoRestoreFiles(requests, answers);
    EXPECT_EQ(files.size(), answers.size());
    return answers;
  }
  static bool Listed(const GroupFile& f) {
    return CSingleton<CWhiteList>::GetInstance()->IsPathInWhiteList(f.path, Md5Hex(f.bytes));
  }
  // Back whole and listed, with no record left of it. A white list that
  // could not be written costs the entry, not the restore (`listed` false).
  ::testing::AssertionResult Back(const GroupFile& f, bool listed = true) {
    if (!PathExists(f.path) || ReadFileBytes(f.path) != f.bytes) {
      return ::testing::AssertionFailure() << f.path << " is not back as it was";
    }
    for (const RawRecord& r : Records()) {
      if (r.srcpath == f.path) return ::testing::AssertionFailure() << f.path << " still has a record";
    }
    if (listed && !Listed(f)) return ::testing::AssertionFailure() << f.path << " is not listed";
    return ::testing::AssertionSuccess();
  }
  // Not back, not listed, with one record and a copy that decodes to it.
  ::testing::AssertionResult StillQuarantined(const GroupFile& f) {
    if (PathExists(f.path)) return ::testing::AssertionFailure() << f.path << " is there";
    if (Listed(f)) return ::testing::AssertionFailure() << f.path << " is listed while in quarantine";
    int records = 0;
    for (const RawRecord& r : Records()) records += r.srcpath == f.path ? 1 : 0;
    if (records != 1) return ::testing::AssertionFailure() << f.path << " has " << records << " records";
    return NothingLost(f.path, f.bytes);
  }
  bool Logged(const std::string& start) {
    for (const LogLine& l : m_log.Lines()) {
      if (l.text.rfind(start, 0) == 0) return true;
    }
    return false;
  }
};

TEST_F(RestoreGroupTest, EveryFileOfAGroupGoesBackAndItsRecordAndCopyGo) {
  const std::vector<GroupFile> files = Quarantined("all", 20, 100);
  ASSERT_EQ(files.size(), StoredNames(0).size());
  const std::vector<RestoreFileAnswer> answers = Group(files);
  for (std::size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(emRetSuccess, answers[i].result);
    EXPECT_EQ("rollback ok", answers[i].err);
    EXPECT_TRUE(Back(files[i]));
  }
  EXPECT_TRUE(Records().empty());
  EXPECT_TRUE(StoredNames(0).empty());
}

// Killed restores' staging files beside every file of a group, in three
// folders: each goes, as it would before a restore of its file alone.
TEST_F(RestoreGroupTest, EveryFilesStagingLeftoversGoInEachOfTheGroupsFolders) {
  const std::vector<GroupFile> files = Quarantined("left", 9, 400);
  std::vector<std::string> leftovers;
  for (const GroupFile& f : files) {
    const std::filesystem::path path(f.path);
    const std::string name = sv_store::StagingFile::MarkOf(path.filename().string()) + "k1l2e3f4t";
    leftovers.push_back((path.parent_path() / name).string());
    WriteFileBytes(leftovers.back(), "half a file");
  }
  const std::vector<RestoreFileAnswer> answers = Group(files);
  for (std::size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(emRetSuccess, answers[i].result) << answers[i].err;
    EXPECT_TRUE(Back(files[i]));
    EXPECT_FALSE(PathExists(leftovers[i])) << leftovers[i];
    EXPECT_TRUE(Logged("restore: removed " + leftovers[i] + ", left by an earlier restore of ")) << leftovers[i];
  }
}

// The answers of a group, one of whose commands asks for what one at a
// time answers without restoring, are those of one at a time.
TEST_F(RestoreGroupTest, CommandsAGroupCannotRestoreAreAnsweredAsOneAtATime) {
  const std::vector<GroupFile> files = Quarantined("mixed", 3, 150);
  std::vector<RestoreFileRequest> requests = {
      {"", files[0].path, Md5Hex(files[0].bytes)},
      {"", files[1].path, Md5Hex("other bytes")},             // no such record
      {"", files[0].path, Md5Hex(files[0].bytes)},            // again: back already, no record
      {"", files[2].path + ".none", Md5Hex(files[2].bytes)},  // no record of the path
      {"", files[2].path, Md5Hex(files[2].bytes)},
  };
  std::vector<RestoreFileAnswer> answers;
  m_store->DoRestoreFiles(requests, answers);
  const emResotrOptRetCode expected[] = {emRetSuccess, emRetRecordNotFound, emRetRecordNotFound, emRetRecordNotFound,
                                         emRetSuccess};
  for (std::size_t i = 0; i < requests.size(); ++i) EXPECT_EQ(expected[i], answers[i].result) << i;
  EXPECT_TRUE(Back(files[0]));
  EXPECT_TRUE(StillQuarantined(files[1]));
  EXPECT_TRUE(Back(files[2]));
}

TEST_F(RestoreGroupTest, AFileThatCannotGoBackChangesNothingForTheOthers) {
  const int n = 5;
  const std::size_t failing = 2;
  struct Case {
    const char* what;
    unsigned ops;
    std::int64_t k;
    int code;
    std::string text;  // how the failing file's answer begins
  };
  // The staging files are created, written and flushed in the group's
  // order, the renames then come one each.
  const Case cases[] = {
      {"staging file's flush refused", svtest::FaultSeam::OpFlush, 3, kErrIo,
       "dest file write err:" + std::to_string(kErrIo)},
      {"rename refused", svtest::FaultSeam::OpRename, 3, kErrAccessDenied,
       "dest file write err:" + std::to_string(kErrAccessDenied)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<GroupFile> files = Quarantined(std::string("one/") + c.what, n, 200);
    // A staging file's own flush is made where the file system is not
    // flushed at once.
    std::unique_ptr<PerFileFlushes> flushes =
        c.ops == svtest::FaultSeam::OpFlush ? std::make_unique<PerFileFlushes>() : nullptr;
    svtest::FaultSeam fault(c.k, c.code, c.ops);
    const std::vector<RestoreFileAnswer> answers = Group(files);
    EXPECT_TRUE(fault.Fired());
    fault.Disarm();
    for (std::size_t i = 0; i < files.size(); ++i) {
      SCOPED_TRACE(i);
      if (i == failing) {
        EXPECT_EQ(emRetFailed, answers[i].result);
        EXPECT_EQ(0u, answers[i].err.rfind(c.text, 0)) << answers[i].err;
        EXPECT_TRUE(StillQuarantined(files[i]));
      } else {
        EXPECT_EQ(emRetSuccess, answers[i].result) << answers[i].err;
        EXPECT_TRUE(Back(files[i]));
      }
    }
  }
}

TEST_F(RestoreGroupTest, WhatTheGroupCannotMakeDurableGoesOneFileAtATime) {
  const int n = 4;
  // Where the file system is flushed at once, a failure of either flush
  // leaves each file or folder to its own, and the group goes on.
  if (oru::FileSystem().SyncsFileSystems()) {
    for (std::int64_t k = 1; k <= 2; ++k) {
      const std::vector<GroupFile> files = Quarantined("durable/fs" + std::to_string(k), n, 250);
      svtest::FaultSeam fault(k, kErrIo, svtest::FaultSeam::OpFlush);
      const std::vector<RestoreFileAnswer> answers = Group(files);
      EXPECT_TRUE(fault.Fired());
      fault.Disarm();
      for (int i = 0; i < n; ++i) {
        EXPECT_EQ(emRetSuccess, answers[i].result) << answers[i].err;
        EXPECT_TRUE(Back(files[i]));
      }
    }
  }
  // The staging files' n flushes come first, then the first folder's.
  {
    PerFileFlushes flushes;
    m_log.Clear();
    const std::vector<GroupFile> files = Quarantined("durable/folder", n, 300);
    svtest::FaultSeam fault(n + 1, kErrIo, svtest::FaultSeam::OpFlush);
    const std::vector<RestoreFileAnswer> answers = Group(files);
    EXPECT_TRUE(fault.Fired());
    fault.Disarm();
    for (int i = 0; i < n; ++i) {
      EXPECT_EQ(emRetSuccess, answers[i].result) << answers[i].err;
      EXPECT_TRUE(Back(files[i]));
    }
    EXPECT_TRUE(Logged("restore batch: folder "));
  }
  // Each I/O step of the databases failing in turn: whenever it was the
  // group's records or their commit, the group went one file at a time and
  // put every file back all the same.
  int fellBack = 0;
  for (std::int64_t k = 1;; ++k) {
    SCOPED_TRACE("k=" + std::to_string(k));
    m_log.Clear();
    const std::vector<GroupFile> files =
        Quarantined("durable/db" + std::to_string(k), n, 300 + static_cast<unsigned>(k));
    svtest::FaultSeam fault(k, SQLITE_IOERR, svtest::FaultSeam::OpDatabase);
    const std::vector<RestoreFileAnswer> answers = Group(files);
    const bool fired = fault.Fired();
    fault.Disarm();
    if (Logged("restore batch of 4 files: records not deleted")) {
      ++fellBack;
      for (int i = 0; i < n; ++i) {
        EXPECT_EQ(emRetSuccess, answers[i].result) << answers[i].err;
        EXPECT_TRUE(Back(files[i]));
      }
    }
    if (!fired) break;
  }
  EXPECT_GE(fellBack, 1) << "no database step of the group failed its records";
}

// Every operation of a group made to fail in turn: afterwards each answer
// is true to what happened (a success is a file back, a failure one still
// in quarantine), nothing is lost, and the store restores the rest.
TEST_F(RestoreGroupTest, AGroupLosesNothingWhicheverStepFails) {
  const struct {
    const char* what;
    unsigned ops;
    int code;
  } sweeps[] = {
      {"files", svtest::FaultSeam::OpAll & ~unsigned{svtest::FaultSeam::OpDatabase}, kErrIo},
      {"database", svtest::FaultSeam::OpDatabase, SQLITE_IOERR},
  };
  // With one flush of the file system where the platform has it, and
  // with each file's own.
  for (const bool perFile : {false, true}) {
    if (!perFile && !oru::FileSystem().SyncsFileSystems()) continue;
    std::unique_ptr<PerFileFlushes> flushes = perFile ? std::make_unique<PerFileFlushes>() : nullptr;
    for (const auto& sweep : sweeps) {
      std::int64_t k = 1;
      for (;; ++k) {
        SCOPED_TRACE(std::string(sweep.what) + " k=" + std::to_string(k));
        const std::vector<GroupFile> files =
            Quarantined(std::string(perFile ? "sweep/each/" : "sweep/") + sweep.what + std::to_string(k), 4,
                        500 + static_cast<unsigned>(k) * 3);
        svtest::FaultSeam fault(k, sweep.code, sweep.ops);
        const std::vector<RestoreFileAnswer> answers = Group(files);
        const bool fired = fault.Fired();
        fault.Disarm();
        std::vector<GroupFile> again;
        for (std::size_t i = 0; i < files.size(); ++i) {
          SCOPED_TRACE(i);
          ASSERT_TRUE(NothingLost(files[i].path, files[i].bytes));
          if (answers[i].result == emRetSuccess) {
            ASSERT_TRUE(Back(files[i], false));
          } else {
            ASSERT_TRUE(StillQuarantined(files[i])) << answers[i].err;
            again.push_back(files[i]);
          }
        }
        for (const RestoreFileAnswer& a : Group(again)) ASSERT_EQ(emRetSuccess, a.result) << a.err;
        for (const GroupFile& f : files) ASSERT_TRUE(Back(f, false));
        if (!fired) break;
      }
      EXPECT_GE(k, 10) << sweep.what;
      std::cout << "restore group sweep, " << sweep.what << (perFile ? ", each file flushed" : "") << ": " << k - 1
                << " steps failed in turn\n";
    }
  }
}

}  // namespace
}  // namespace svtest
