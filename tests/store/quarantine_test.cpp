/*
 * Runs single quarantines against a real store folder and database, and checks the file, its
 * record and its stored copy after each. A success must leave the path empty with one more record
 * and a copy that decodes to the original bytes; a failure must leave all three as they were. Kind
 * 0 gives every quarantined file a copy of its own under a drawn name, while kind 1 names the copy
 * by checksum and shares it. Failures are provoked by a FaultSeam, which fails the k-th operation
 * of a chosen sort, or by changing the folders directly.
 */
#include <algorithm>
#include <filesystem>
#include <optional>

#include "files/stored_format.h"
#include "platform/oru/time_util.h"
#include "store/store_fixture.h"
#include "support/sys_codes.h"
#include "support/test_clock.h"

namespace fs = std::filesystem;

namespace svtest {
namespace {

using QuarantineTest = StoreTest;

TEST_F(QuarantineTest, SuccessStoresADecodableCopyRecordsItAndDeletesTheFile) {
  const std::string bytes = Pattern(20000, 1);
  const std::string path = MakeFile("site/shell.php", bytes);
  std::string err;
  ASSERT_TRUE(m_store->DoQuaraFile("7", path, Md5Hex(bytes), err));
  EXPECT_EQ("quara ok", err);
  EXPECT_FALSE(PathExists(path));

  const std::vector<RawRecord> records = Records();
  ASSERT_EQ(1u, records.size());
  const RawRecord& r = records[0];
  EXPECT_EQ(path, r.srcpath);
  EXPECT_EQ(Md5Hex(bytes), r.checksum);
  EXPECT_EQ(19u, r.time.size());
  EXPECT_EQ(32u, r.quarFile.size());
  EXPECT_FALSE(r.permission.empty());
  EXPECT_EQ(0, r.kind);
  // Comparing the whole listing also shows that no temporary or second file is left beside the
  // copy.
  EXPECT_EQ(std::vector<std::string>{r.quarFile}, StoredNames(0));
  bool ok = false;
  EXPECT_EQ(bytes, Decode(StoredPath(0, r.quarFile), ok));
  EXPECT_TRUE(ok);
}

TEST_F(QuarantineTest, RelativePathIsRecordedAbsoluteAndEmptyFileGivesEmptyCopy) {
  const std::string path = MakeFile("rel/empty.php", "");
  const fs::path saved = fs::current_path();
  // The current directory belongs to the whole process, so it is put back before the first
  // assertion that could leave the test early.
  fs::current_path(fs::path(path).parent_path());
  std::string err;
  const bool ok = m_store->DoQuaraFile("", "empty.php", Md5Hex(""), err);
  fs::current_path(saved);
  ASSERT_TRUE(ok) << err;
  ASSERT_EQ(1u, Records().size());
  EXPECT_EQ(path, Records()[0].srcpath);
  // Read raw, not through Decode: the stored form of an empty file has no bytes at all.
  EXPECT_EQ("", ReadFileBytes(StoredPath(0, Records()[0].quarFile)));
}

// Each kind goes through three calls on one path: the first takes the file, the second finds it
// missing but its copy stored, the third finds the copy gone too.
TEST_F(QuarantineTest, AMissingFileCountsAsQuarantinedOnlyWhileItsCopyIsStored) {
  for (int kind : {0, 1}) {
    SCOPED_TRACE(kind);
    const std::string bytes = Pattern(100, 10 + kind);
    const std::string path = MakeFile("gone" + std::to_string(kind) + ".php", bytes);
    std::string err;
    emResotrOptRetCode code = emRetFailed;
    ASSERT_TRUE(Probe().DoQuaraFilePri(kind, path, Md5Hex(bytes), err, code)) << err;

    // Whatever checksum is asked for now.
    code = emRetFailed;
    // The checksum passed here was never quarantined; the path's record and its stored copy are
    // enough for success.
    EXPECT_TRUE(Probe().DoQuaraFilePri(kind, path, Md5Hex("other"), err, code));
    EXPECT_EQ(emRetSuccess, code);
    EXPECT_EQ("quara ok", err);

    // The record stays and only the copy goes, so a record alone must not count as a quarantine.
    fs::remove(StoredPath(kind, Records().back().quarFile));
    EXPECT_FALSE(Probe().DoQuaraFilePri(kind, path, Md5Hex(bytes), err, code));
    EXPECT_EQ(emRetFileNotFound, code);
    EXPECT_EQ("file not found", err);
    EXPECT_TRUE(m_log.Has(oru::OruLogInfo, "SorvanePrivate", 865, "quara:" + path + " not found"));
  }
}

// The exits where the file stays in place and the store is as it was.
struct FailingCase {
  const char* what;
  int kind;
  emResotrOptRetCode code;
};

// Fail holds what the failing exits have in common, so a test only arms its fault and checks the
// returned text. A fault must be in m_fault before Fail is called, because Fail disarms it there.
class QuarantineFailureTest : public StoreTest {
 protected:
  // Quarantines a fresh file, expecting failure; returns the text.
  std::string Fail(int kind, const std::string& checksumOverride, emResotrOptRetCode expected,
                   std::size_t size = 30000) {
    const std::string bytes = Pattern(size, 3);
    m_path = MakeFile("fail.php", bytes);
    m_bytes = bytes;
    // Counts are compared with those from before the call, not with zero, so Fail can run several
    // times in one test.
    m_before = Records().size();
    m_copiesBefore = StoredNames(kind).size();
    std::string err;
    // Starts as success, so the expected failure code can only come from the call.
    emResotrOptRetCode code = emRetSuccess;
    EXPECT_FALSE(
        Probe().DoQuaraFilePri(kind, m_path, checksumOverride.empty() ? Md5Hex(bytes) : checksumOverride, err, code));
    // Disarmed before the checks below read the records and the folder, so the fault acts on the
    // quarantine alone.
    if (m_fault) m_fault->Disarm();
    EXPECT_EQ(expected, code);
    EXPECT_EQ(m_bytes, ReadFileBytes(m_path));
    EXPECT_EQ(m_before, Records().size());
    EXPECT_EQ(m_copiesBefore, StoredNames(kind).size());
    return err;
  }
  std::string m_path, m_bytes;
  std::size_t m_before = 0, m_copiesBefore = 0;
  // The fault a test arms for the quarantine that Fail runs.
  std::optional<svtest::FaultSeam> m_fault;
};

TEST_F(QuarantineFailureTest, ChecksumThatDiffersTouchesNothing) {
  EXPECT_EQ("md5 not match", Fail(0, Md5Hex("something else"), emRetMd5NotMatch));
}

TEST_F(QuarantineFailureTest, QuarantineDirectoryThatCannotBeMade) {
  // The folder has to be missing, or the quarantine would have no directory to make and the fault
  // would not be met.
  fs::remove_all(Probe().QuaraDir());
  m_fault.emplace(1, kErrAccessDenied, svtest::FaultSeam::OpMkdir, 100);
  // The folder, then why: the system's code and words.
  const std::string err = Fail(0, "", emRetFailed);
  // A find result of 0 means the text starts this way; the system's own words after the bar are
  // not compared.
  EXPECT_EQ(0u, err.find("quara_file Dir Fail :" + Probe().QuaraDir() + " " + std::to_string(kErrAccessDenied) + "|"))
      << err;
  EXPECT_TRUE(m_log.HasText("quara path not found"));
}

TEST_F(QuarantineTest, OneShellAtSixtyPathsIsTakenFromEveryOneOfThem) {
  // Sprayed over many sites and quarantined within a second or two.
  const std::string bytes = Pattern(4096, 61);
  for (int i = 0; i < 60; ++i) {
    const std::string path = MakeFile("spray/site" + std::to_string(i) + "/shell.php", bytes);
    std::string err;
    ASSERT_TRUE(m_store->DoQuaraFile("", path, Md5Hex(bytes), err)) << i << ": " << err;
    ASSERT_FALSE(PathExists(path));
  }
  EXPECT_EQ(60u, Records().size());
  // The bytes and checksum are the same 60 times, yet kind 0 shares nothing: each path has its own
  // copy, so restoring one cannot take another's.
  EXPECT_EQ(60u, StoredNames(0).size());
}

TEST_F(QuarantineTest, AThousandDifferentFilesInABurstAreAllTaken) {
  // Different checksums whose drawn names collide once their hashes agree
  // modulo the alphabet: none may be refused for want of a name.
  for (unsigned i = 0; i < 1000; ++i) {
    // Seeds 2000 to 2999 give every file different bytes, and so a different checksum.
    const std::string bytes = Pattern(4096, 2000 + i);
    const std::string path = MakeFile("burst/f" + std::to_string(i) + ".php", bytes);
    std::string err;
    ASSERT_TRUE(m_store->DoQuaraFile("", path, Md5Hex(bytes), err)) << i << ": " << err;
  }
  EXPECT_EQ(1000u, Records().size());
  EXPECT_EQ(1000u, StoredNames(0).size());
}

TEST_F(QuarantineTest, TakenDrawnNamesGiveWayToNamesFromTheSystemsRandomSource) {
  // With the clock and thread fixed every draw starts from the same seed,
  // so the 25 names of one draw can all be taken in advance.
  std::optional<svtest::FixedClock> clock(std::in_place, 1767225600);
  const std::string bytes = Pattern(30000, 3);
  const std::string checksum = Md5Hex(bytes);
  std::vector<std::string> taken;
  for (int i = 0; i < 25; ++i) {
    // Each call repeats the same sequence and passes over names that exist, so creating a file
    // under the returned name makes the next call move on to the following one.
    const std::string name = sv_files::RandomStoredName(Probe().QuaraDir(), checksum);
    if (name.empty()) break;  // every try of the draw is taken
    WriteFileBytes(StoredPath(0, name), "taken");
    taken.push_back(name);
  }
  // Confirms the setup: no drawn name is left, so a quarantine that succeeds below must have found
  // its name another way.
  ASSERT_EQ("", sv_files::RandomStoredName(Probe().QuaraDir(), checksum));
  const std::string path = MakeFile("many.php", bytes);
  std::string err;
  const bool ok = m_store->DoQuaraFile("", path, checksum, err);
  clock.reset();
  ASSERT_TRUE(ok) << err;
  const std::vector<RawRecord> records = Records();
  ASSERT_EQ(1u, records.size());
  const std::string& name = records[0].quarFile;
  EXPECT_EQ(32u, name.size());
  EXPECT_EQ(std::string::npos,
            name.find_first_not_of("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz."));
  EXPECT_EQ(taken.end(), std::find(taken.begin(), taken.end(), name));
  EXPECT_TRUE(NothingLost(path, bytes));
}

TEST_F(QuarantineFailureTest, EncodingThatFailsLeavesNoPartialCopy) {
  for (int kind : {0, 1}) {
    SCOPED_TRACE(kind);
    // The copy is written a hundred blocks at a time: the second write
    // fails with the first hundred on disk.
    m_fault.emplace(2, kErrDiskFull, svtest::FaultSeam::OpWrite);
    // The size is 849200 bytes: the first write takes 100 blocks of 8192, or 819200 bytes, and the
    // second, with the remaining 30000, fails.
    const std::string err = Fail(kind, "", emRetFailed, 100 * 8192 + 30000);
    EXPECT_EQ(0u, err.find("dest file write err:" + std::to_string(kErrDiskFull) + "|")) << err;
  }
}

TEST_F(QuarantineFailureTest, RecordThatCannotBeWritten) {
  for (int kind : {0, 1}) {
    SCOPED_TRACE(kind);
    // Fail's copy count shows that no copy stays behind without a record, and the log line shows
    // that writing the record was the step that failed.
    m_fault.emplace(1, SQLITE_IOERR, svtest::FaultSeam::OpDatabase);
    EXPECT_EQ("SQLite Error:10 (disk I/O error)", Fail(kind, "", emRetFailed));
    EXPECT_TRUE(m_log.Has(oru::OruLogWarning, "SorvanePrivate", 1038,
                          "write quara record fail:SQLite Error:10 (disk I/O error)"));
  }
}

TEST_F(QuarantineFailureTest, DatabaseThatCannotBeOpened) {
  // With the connection closed, the next use has to open the path again, and a directory standing
  // there makes SQLite answer 14.
  Probe().Db().Close();
  fs::rename(Probe().DbPath(), Probe().DbPath() + ".away");
  fs::create_directory(Probe().DbPath());
  EXPECT_EQ("SQLite Error:14 (unable to open database file)", Fail(0, "", emRetFailed));
  // The directory goes first, since a file cannot be renamed over it.
  fs::remove(Probe().DbPath());
  fs::rename(Probe().DbPath() + ".away", Probe().DbPath());
}

TEST_F(QuarantineFailureTest, FileThatCannotBeDeleted) {
  const struct {
    int error;
    // Only a denied access has a return code of its own here; a sharing conflict is reported as a
    // general failure.
    emResotrOptRetCode code;
  } cases[] = {{kErrAccessDenied, emRetAccessDenied}, {kErrSharing, emRetFailed}};
  for (const auto& c : cases) {
    for (int kind : {0, 1}) {
      SCOPED_TRACE(std::to_string(c.error) + " kind " + std::to_string(kind));
      // Every attempt on the file fails; removing the copy afterwards works.
      m_fault.emplace(1, c.error, svtest::FaultSeam::OpRemove, 3);
      const std::string err = Fail(kind, "", c.code);
      EXPECT_EQ(0u, err.find("RemoveFile Fail : " + std::to_string(c.error))) << err;
    }
  }
}

TEST_F(QuarantineTest, KindOneCopyIsSharedAndKeptWhileAnotherRecordUsesIt) {
  const std::string bytes = Pattern(5000, 4);
  const std::string md5 = Md5Hex(bytes);
  const std::string a = MakeFile("a.php", bytes), b = MakeFile("b.php", bytes), c = MakeFile("c.php", bytes);
  std::string err;
  emResotrOptRetCode code = emRetFailed;
  ASSERT_TRUE(m_store->DoQuaraHex(a, md5, err, code)) << err;
  ASSERT_TRUE(m_store->DoQuaraHex(b, md5, err, code)) << err;
  EXPECT_EQ(2u, Records().size());
  // The second quarantine found the copy made by the first: two records, one file named by the
  // checksum.
  EXPECT_EQ(std::vector<std::string>{md5}, StoredNames(1));

  // A third one fails after the copy was found: the copy stays for the others.
  svtest::FaultSeam fault(1, SQLITE_IOERR, svtest::FaultSeam::OpDatabase);
  // Undoing this failure must not delete the copy, because the records of a and b still depend on
  // it.
  EXPECT_FALSE(m_store->DoQuaraHex(c, md5, err, code));
  fault.Disarm();
  EXPECT_EQ(emRetFailed, code);
  EXPECT_EQ(std::vector<std::string>{md5}, StoredNames(1));
  EXPECT_EQ(bytes, ReadFileBytes(c));
  bool ok = false;
  // Decoding shows that the shared copy is still whole, not merely present.
  EXPECT_EQ(bytes, Decode(StoredPath(1, md5), ok));
}

}  // namespace
}  // namespace svtest
