// Many quarantines made durable together: each file ends as it would on
// its own, one file's failure leaves the others alone, a batch whose
// commit fails goes one file at a time, and whichever step fails nothing
// is lost.
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>

#include "platform/oru/open_deadline.h"
#include "platform/winops/win_ops.h"
#include "store/store_fixture.h"
#include "support/forwarding_env.h"
#include "support/sys_codes.h"

namespace fs = std::filesystem;

namespace svtest {
namespace {

struct BatchFile {
  std::string path, bytes;
};

class QuarantineBatchTest : public StoreTest {
 protected:
  // `n` files of distinct bytes spread over three folders.
  std::vector<BatchFile> MakeFiles(const std::string& under, int n, unsigned seed) {
    std::vector<BatchFile> files;
    for (int i = 0; i < n; ++i) {
      const std::string bytes = Pattern(3000 + 100 * static_cast<std::size_t>(i), seed + static_cast<unsigned>(i));
      files.push_back(
          {MakeFile(under + "/d" + std::to_string(i % 3) + "/f" + std::to_string(i) + ".php", bytes), bytes});
    }
    return files;
  }
  std::vector<QuaraFileAnswer> Batch(const std::vector<BatchFile>& files) {
    std::vector<QuaraFileRequest> requests;
    for (const BatchFile& f : files) requests.push_back({"", f.path, Md5Hex(f.bytes)});
    std::vector<QuaraFileAnswer> answers;
    m_store->DoQuaraFiles(requests, answers);
    EXPECT_EQ(files.size(), answers.size());
    return answers;
  }
  // The file is gone, with exactly one record and a copy that decodes to it.
  ::testing::AssertionResult Taken(const BatchFile& f) {
    if (PathExists(f.path)) return ::testing::AssertionFailure() << f.path << " is still there";
    int records = 0;
    for (const RawRecord& r : Records()) records += r.srcpath == f.path ? 1 : 0;
    if (records != 1) return ::testing::AssertionFailure() << f.path << " has " << records << " records";
    return NothingLost(f.path, f.bytes);
  }
  // The file is at its path as it was (or as `now`), and nothing of it is
  // in the store.
  ::testing::AssertionResult Kept(const BatchFile& f, const std::string& now = std::string()) {
    if (ReadFileBytes(f.path) != (now.empty() ? f.bytes : now)) {
      return ::testing::AssertionFailure() << f.path << " is not as it was";
    }
    for (const RawRecord& r : Records()) {
      if (r.srcpath == f.path) return ::testing::AssertionFailure() << f.path << " has a record";
    }
    return ::testing::AssertionSuccess();
  }
};

TEST_F(QuarantineBatchTest, EveryFileOfABatchIsTakenWithACopyAndARecordOfItsOwn) {
  const std::vector<BatchFile> files = MakeFiles("all", 20, 100);
  const std::vector<QuaraFileAnswer> answers = Batch(files);
  for (std::size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(answers[i].stored);
    EXPECT_EQ("quara ok", answers[i].err);
    EXPECT_TRUE(Taken(files[i]));
  }
  EXPECT_EQ(files.size(), Records().size());
  EXPECT_EQ(files.size(), StoredNames(0).size());
  for (const RawRecord& r : Records()) {
    EXPECT_EQ(0, r.kind);
    EXPECT_FALSE(r.permission.empty());
  }
}

// Appends to one file as its removal begins: written to at the last moment.
// Windows refuses the writer while the store holds the file.
class WriterAtRemoval final : public ForwardingEnv {
 public:
  explicit WriterAtRemoval(oru::IEnv& inner) : ForwardingEnv(inner) {}
  std::string target;
  bool wrote = false;
  int RemoveOpenedFile(const oru::CFsHandle& dir, const std::string& name, const oru::CFsHandle& file,
                       const oru::FsInfo& seen, oru::FsRemoval* removal = nullptr) override {
    if (!target.empty() && oru::JoinPath(dir.path(), name) == target) {
      std::ofstream out(target, std::ios::binary | std::ios::app);
      out << "appended";
      wrote = static_cast<bool>(out.flush());
      target.clear();
    }
    return ForwardingEnv::RemoveOpenedFile(dir, name, file, seen, removal);
  }
};

TEST_F(QuarantineBatchTest, AFileThatCannotBeTakenChangesNothingForTheOthers) {
  const int n = 5;
  const std::size_t failing = 2;
  struct Case {
    const char* what;
    unsigned ops;
    std::int64_t k, times;
    int code;
    std::string text;      // how the failing file's answer begins
    std::string appended;  // what the file holds beyond its bytes afterwards
  };
  const Case cases[] = {
      // The removals come in order, one operation each; the third file's
      // three attempts are refused.
      {"removal refused", svtest::FaultSeam::OpRemove, 3, 3, kErrAccessDenied,
       "RemoveFile Fail : " + std::to_string(kErrAccessDenied), ""},
      // The copies are flushed in order, one operation each.
      {"copy's flush refused", svtest::FaultSeam::OpFlush, 3, 1, kErrIo,
       "dest file write err:" + std::to_string(kErrIo) + "|", ""},
      {"written to at the last moment", 0, 0, 0, 0, "file changed during quarantine", "appended"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<BatchFile> files = MakeFiles(std::string("one/") + c.what, n, 200);
    const std::size_t recordsBefore = Records().size(), copiesBefore = StoredNames(0).size();
    // A copy's own flush is made where the file system is not flushed at once.
    std::unique_ptr<PerFileFlushes> flushes =
        c.ops == svtest::FaultSeam::OpFlush ? std::make_unique<PerFileFlushes>() : nullptr;
    oru::IEnv& inner = oru::Env();
    WriterAtRemoval writer(inner);
    std::optional<svtest::FaultSeam> fault;
    if (c.ops != 0) {
      fault.emplace(c.k, c.code, c.ops, c.times);
    } else {
      writer.target = files[failing].path;
      oru::SetEnvForTesting(&writer);
    }
    const std::vector<QuaraFileAnswer> answers = Batch(files);
    oru::SetEnvForTesting(&inner);
    fault.reset();
    // A writer that was refused changed nothing: every file is taken.
    const bool fails = c.ops != 0 || writer.wrote;
    for (std::size_t i = 0; i < files.size(); ++i) {
      SCOPED_TRACE(i);
      if (i == failing && fails) {
        EXPECT_FALSE(answers[i].stored);
        EXPECT_EQ(0u, answers[i].err.rfind(c.text, 0)) << answers[i].err;
        EXPECT_TRUE(Kept(files[i], c.appended.empty() ? "" : files[i].bytes + c.appended));
      } else {
        EXPECT_TRUE(answers[i].stored) << answers[i].err;
        EXPECT_EQ("quara ok", answers[i].err);
        EXPECT_TRUE(Taken(files[i]));
      }
    }
    EXPECT_EQ(recordsBefore + n - (fails ? 1 : 0), Records().size());
    EXPECT_EQ(copiesBefore + n - (fails ? 1 : 0), StoredNames(0).size());
  }
}

// The quarantine's open of one file meets another process's claim that
// is not let go (on Windows an oplock whose break is never acknowledged, or
// a share mode that shuts the agent out; a DACL that denies the agent):
// each of its tries waits out the open's deadline as the Windows seam does,
// then gives up with the platform's code.
class RefusedOpen final : public ForwardingEnv {
 public:
  explicit RefusedOpen(oru::IEnv& inner) : ForwardingEnv(inner) {}
  std::string target;
  int code = 0;
  bool claim = false;  // a claim being given up, not a plain refusal
  int tries = 0;
  std::uint32_t waitedMs = 0;
  int OpenFileAt(const oru::CFsHandle& dir, const std::string& name, Access access, oru::CFsHandle& file) override {
    if (access != Access::Quarantine || oru::JoinPath(dir.path(), name) != target) {
      return ForwardingEnv::OpenFileAt(dir, name, access, file);
    }
    ++tries;
    if (!claim) return code;
    const oru::OpenDeadline deadline;
    return oru::OpenBeforeDeadline(
        [](bool& pending) {
          pending = true;
          return 0;
        },
        [this](std::uint32_t ms) { waitedMs += ms; }, deadline, code);
  }
};

TEST_F(QuarantineBatchTest, AFileThatCannotBeOpenedSaysWhyAndTheOthersFinish) {
  const int n = 4;
  const std::size_t refused = 1;
  struct Case {
    const char* what;
    int code;
    bool claim;
    std::string text;  // how the refused file's answer begins
    bool retried;      // opened three times, with a pause and the handles released between (Windows' sharing)
  };
  const Case cases[] = {
      {"oplock never let go", kErrSharing, true, "file held by another process: ", true},
      {"held without sharing", kErrSharing, false, "file held by another process: ", true},
      {"access denied", kErrAccessDenied, false, "file access denied: ", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<BatchFile> files = MakeFiles(std::string("refused/") + c.what, n, 400);
    oru::IEnv& inner = oru::Env();
    RefusedOpen open(inner);
    open.target = files[refused].path;
    open.code = c.code;
    open.claim = c.claim;
    oru::SetEnvForTesting(&open);
    const std::vector<QuaraFileAnswer> answers = Batch(files);
    oru::SetEnvForTesting(&inner);
    const int tries = c.retried && winops::IsSharingViolation(c.code) ? 3 : 1;
    EXPECT_EQ(tries, open.tries);
    // Every try waited out the deadline, no more.
    EXPECT_EQ(c.claim ? static_cast<std::uint32_t>(tries) * oru::OpenDeadline().deadlineMs : 0u, open.waitedMs);
    for (std::size_t i = 0; i < files.size(); ++i) {
      SCOPED_TRACE(i);
      if (i == refused) {
        EXPECT_FALSE(answers[i].stored);
        EXPECT_EQ(0u, answers[i].err.rfind(c.text, 0)) << answers[i].err;
        EXPECT_EQ(std::string::npos, answers[i].err.find("not found")) << answers[i].err;
        EXPECT_TRUE(Kept(files[i]));
      } else {
        EXPECT_TRUE(answers[i].stored) << answers[i].err;
        EXPECT_TRUE(Taken(files[i]));
      }
    }
  }
}

TEST_F(QuarantineBatchTest, ABatchWhoseCommitFailsGoesOneFileAtATime) {
  const int n = 4;
  const auto Logged = [this](const std::string& start) {
    for (const LogLine& l : m_log.Lines()) {
      if (l.text.rfind(start, 0) == 0) return true;
    }
    return false;
  };
  // Where the file system is flushed at once, a failure of that flush
  // leaves each copy to its own flush, and the batch goes on.
  if (oru::FileSystem().SyncsFileSystems()) {
    const std::vector<BatchFile> files = MakeFiles("commit/fs", n, 250);
    svtest::FaultSeam fault(1, kErrIo, svtest::FaultSeam::OpFlush);
    const std::vector<QuaraFileAnswer> answers = Batch(files);
    EXPECT_TRUE(fault.Fired());
    EXPECT_GE(fault.Count(), 1 + n);  // then each copy's flush
    fault.Disarm();
    for (int i = 0; i < n; ++i) {
      EXPECT_EQ("quara ok", answers[i].err);
      EXPECT_TRUE(Taken(files[i]));
    }
  }
  // The store folder's flush comes after the n copies' own.
  {
    PerFileFlushes flushes;
    m_log.Clear();
    const std::vector<BatchFile> files = MakeFiles("commit/flush", n, 300);
    const std::size_t recordsBefore = Records().size(), copiesBefore = StoredNames(0).size();
    svtest::FaultSeam fault(n + 1, kErrIo, svtest::FaultSeam::OpFlush);
    const std::vector<QuaraFileAnswer> answers = Batch(files);
    EXPECT_TRUE(fault.Fired());
    fault.Disarm();
    for (int i = 0; i < n; ++i) {
      EXPECT_TRUE(answers[i].stored) << answers[i].err;
      EXPECT_EQ("quara ok", answers[i].err);
      EXPECT_TRUE(Taken(files[i]));
    }
    // The batch's own copies and records are gone: one of each per file.
    EXPECT_EQ(recordsBefore + n, Records().size());
    EXPECT_EQ(copiesBefore + n, StoredNames(0).size());
    EXPECT_TRUE(Logged("quara batch of 4 files: store folder flush failed"));
  }
  // Each I/O step of the database failing in turn: whenever it was one of
  // the batch's records or their commit, the batch went one file at a time
  // and took every file all the same, with one record and one copy each.
  std::int64_t k = 1;
  int fellBack = 0;
  for (;; ++k) {
    SCOPED_TRACE("k=" + std::to_string(k));
    m_log.Clear();
    const std::vector<BatchFile> files = MakeFiles("commit/db" + std::to_string(k), n, 300 + static_cast<unsigned>(k));
    const std::size_t recordsBefore = Records().size(), copiesBefore = StoredNames(0).size();
    svtest::FaultSeam fault(k, SQLITE_IOERR, svtest::FaultSeam::OpDatabase);
    const std::vector<QuaraFileAnswer> answers = Batch(files);
    const bool fired = fault.Fired();
    fault.Disarm();
    if (Logged("quara batch of 4 files: records not written")) {
      ++fellBack;
      for (int i = 0; i < n; ++i) {
        EXPECT_TRUE(answers[i].stored) << answers[i].err;
        EXPECT_TRUE(Taken(files[i]));
      }
      EXPECT_EQ(recordsBefore + n, Records().size());
      EXPECT_EQ(copiesBefore + n, StoredNames(0).size());
    }
    if (!fired) break;
  }
  EXPECT_GE(fellBack, 1) << "no database step of the batch failed its records";
  // The store goes on taking batches whole.
  const std::vector<BatchFile> after = MakeFiles("commit/after", n, 400);
  for (const QuaraFileAnswer& a : Batch(after)) EXPECT_TRUE(a.stored) << a.err;
}

// Counts the failures of a shared holding folder's making and removal;
// installed in front of the Env for its lifetime.
class HoldingFailures final : public ForwardingEnv {
 public:
  HoldingFailures() : ForwardingEnv(oru::Env()), m_before(oru::Env()) { oru::SetEnvForTesting(this); }
  ~HoldingFailures() override { oru::SetEnvForTesting(&m_before); }
  HoldingFailures(const HoldingFailures&) = delete;
  HoldingFailures& operator=(const HoldingFailures&) = delete;
  int made = 0, removed = 0;
  int MakeDirectoryAt(const oru::CFsHandle& dir, const std::string& name, oru::CFsHandle& made_) override {
    const int err = ForwardingEnv::MakeDirectoryAt(dir, name, made_);
    made += err != 0 && IsHolding(name) ? 1 : 0;
    return err;
  }
  int RemoveFolderAt(const oru::CFsHandle& dir, const std::string& name, const oru::CFsHandle& folder) override {
    const int err = ForwardingEnv::RemoveFolderAt(dir, name, folder);
    removed += err != 0 && IsHolding(name) ? 1 : 0;
    return err;
  }

 private:
  static bool IsHolding(const std::string& name) { return name.rfind(".sorvane-", 0) == 0; }
  oru::IEnv& m_before;
};

// Every operation of a batch made to fail in turn: afterwards each file is
// taken (gone, on record, its copy whole) or at its path as it was.
TEST_F(QuarantineBatchTest, ABatchLosesNothingWhicheverStepFails) {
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
      HoldingFailures holding;
      std::int64_t k = 1;
      for (;; ++k) {
        SCOPED_TRACE(std::string(sweep.what) + " k=" + std::to_string(k));
        const std::vector<BatchFile> files =
            MakeFiles(std::string(perFile ? "sweep/each/" : "sweep/") + sweep.what + std::to_string(k), 4,
                      500 + static_cast<unsigned>(k) * 3);
        svtest::FaultSeam fault(k, sweep.code, sweep.ops);
        const std::vector<QuaraFileAnswer> answers = Batch(files);
        const bool fired = fault.Fired();
        fault.Disarm();
        std::vector<BatchFile> again;
        for (std::size_t i = 0; i < files.size(); ++i) {
          SCOPED_TRACE(i);
          ASSERT_TRUE(NothingLost(files[i].path, files[i].bytes));
          if (answers[i].stored) {
            ASSERT_TRUE(Taken(files[i]));
          } else {
            ASSERT_EQ(files[i].bytes, ReadFileBytes(files[i].path)) << answers[i].err;
            again.push_back(files[i]);
          }
        }
        // The store is left fit to take the rest.
        for (const QuaraFileAnswer& a : Batch(again)) ASSERT_TRUE(a.stored) << a.err;
        for (const BatchFile& f : files) ASSERT_TRUE(Taken(f));
        if (!fired) break;
      }
      EXPECT_GE(k, 10) << sweep.what;
      // The shared holding folder's making and removal failed in turn too
      // (the database has no part in them).
      if (oru::FileSystem().RemovesThroughHoldingFolder() && sweep.ops != svtest::FaultSeam::OpDatabase) {
        EXPECT_GE(holding.made, 1);
        EXPECT_GE(holding.removed, 1);
      }
      std::cout << "batch sweep, " << sweep.what << (perFile ? ", each file flushed" : "") << ": " << k - 1
                << " steps failed in turn\n";
    }
  }
}

}  // namespace
}  // namespace svtest
