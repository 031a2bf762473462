/*
 * Checks how files are removed, written and read whole, how often a failed attempt is repeated,
 * and which error text the caller gets. A test prepares its files, then arms a FaultSeam, which
 * counts operations of one kind and fails chosen ones. Calls through Probe() go over the retrying
 * paths, while WriteWholeFile and ReadWholeFile are called directly to see one attempt alone. The
 * outcome is judged by the result, the error text, the operation count and the pauses recorded.
 * Where the system's message matters, MessageOps is installed through ScopedOps for the length of
 * the test.
 */
#include <cstdint>
#include <string>
#include <vector>

#include "files/files_fixture.h"
#include "platform/winops/win_ops.h"
#include "support/sys_codes.h"
#include "support/test_clock.h"

namespace svtest {
namespace {

using svtest::FaultSeam;

// Another odd code beside kCode.
const int kOtherCode = 4343;
// A position of 2^40, which no test reaches: a seam armed with it counts operations without
// failing one.
const std::int64_t kNever = std::int64_t(1) << 40;

// The platform's operations, except that the message lookup answers what
// the test says and, like a real lookup may, overwrites the last error.
class MessageOps : public winops::IWinOps {
 public:
  // The operations to forward to must be fetched before this object is installed; otherwise the
  // forwarding calls would come back to it.
  explicit MessageOps(winops::IWinOps& real) : m_real(real) {}

  bool hasText = false;
  std::string text;
  // Zero leaves the last error alone; another value replaces it on each message lookup.
  int clobber = 0;

  // The last error is overwritten even when no text is found, and in that case `out` keeps what
  // the caller had in it.
  bool FormatSystemMessage(int, std::string& out) override {
    if (clobber != 0) m_real.SetLastError(clobber);
    if (hasText) out = text;
    return hasText;
  }

  bool GetFileAttributes(const std::string& path, std::uint32_t& attributes) override {
    return m_real.GetFileAttributes(path, attributes);
  }
  bool SetFileAttributes(const std::string& path, std::uint32_t attributes) override {
    return m_real.SetFileAttributes(path, attributes);
  }
  int GetLastError() override { return m_real.GetLastError(); }
  void SetLastError(int code) override { m_real.SetLastError(code); }
  std::uint32_t GetCurrentProcessId() override { return m_real.GetCurrentProcessId(); }
  winops::Handle GetCurrentProcess() override { return m_real.GetCurrentProcess(); }
  winops::Handle OpenProcess(std::uint32_t access, bool inherit, std::uint32_t pid) override {
    return m_real.OpenProcess(access, inherit, pid);
  }
  bool DuplicateHandle(winops::Handle sourceProcess, winops::Handle source, winops::Handle targetProcess,
                       winops::Handle* target, std::uint32_t access, bool inherit, std::uint32_t options) override {
    return m_real.DuplicateHandle(sourceProcess, source, targetProcess, target, access, inherit, options);
  }
  bool CloseHandle(winops::Handle handle) override { return m_real.CloseHandle(handle); }
  void* VirtualAlloc(std::size_t size) override { return m_real.VirtualAlloc(size); }
  void VirtualFree(void* block) override { m_real.VirtualFree(block); }
  std::int32_t NtQuerySystemInformation(std::uint32_t infoClass, void* buffer, std::uint32_t size,
                                        std::uint32_t* needed) override {
    return m_real.NtQuerySystemInformation(infoClass, buffer, size, needed);
  }
  std::int32_t NtQueryInformationFile(winops::Handle file, void* ioStatus, void* buffer, std::uint32_t size,
                                      std::uint32_t infoClass) override {
    return m_real.NtQueryInformationFile(file, ioStatus, buffer, size, infoClass);
  }
  winops::Handle CreateFileMappingReadOnly(winops::Handle file) override {
    return m_real.CreateFileMappingReadOnly(file);
  }
  bool GetFileVolumeSerial(winops::Handle file, std::uint32_t& serial) override {
    return m_real.GetFileVolumeSerial(file, serial);
  }
  std::uint32_t GetLogicalDriveStrings(std::uint32_t units, char16_t* buffer) override {
    return m_real.GetLogicalDriveStrings(units, buffer);
  }
  bool GetVolumeSerial(const char16_t* root, std::uint32_t& serial) override {
    return m_real.GetVolumeSerial(root, serial);
  }

 private:
  // Borrowed, not owned: it has to outlive this object.
  winops::IWinOps& m_real;
};

// Installs a set of operations for one scope. It keeps only the registration, so declare it after
// the operations object: locals are destroyed in reverse order, and the registration then ends
// before the object does.
class ScopedOps {
 public:
  explicit ScopedOps(winops::IWinOps* ops) { winops::SetWinOpsForTesting(ops); }
  ~ScopedOps() { winops::SetWinOpsForTesting(nullptr); }
  ScopedOps(const ScopedOps&) = delete;
  ScopedOps& operator=(const ScopedOps&) = delete;
};

using Pauses = std::vector<std::uint64_t>;
// The pause between attempts, in milliseconds.
const std::uint64_t kRetryPause = 300;

// Without the i / 7 term the bytes would repeat every 256, making all 16384-byte chunks alike and
// hiding a swapped or repeated chunk. With it, byte 0 is 0 while byte 16384 is 36 (2340 & 0xff).
std::string Pattern(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + i / 7) & 0xff);
  return s;
}

class FilePrimitivesTest : public FilesTest {
 protected:
  // Removes a file with retry while its first `failures` attempts meet a
  // sharing violation; checks that it went and returns the pauses taken,
  // `attempts` the removals tried.
  Pauses RemovedDespiteSharing(std::int64_t failures, std::int64_t& attempts) {
    const std::string path = Path("victim");
    WriteFileBytes(path, "x");
    // Attempts 1 to `failures` fail and the next goes through to the real file.
    FaultSeam fault(1, kErrSharing, FaultSeam::OpRemove, failures);
    // A removal that succeeds must clear old text, even after failed attempts.
    std::string err = "stale";
    const RecordingSleeps sleeps;
    const bool removed = Probe().RemoveFile(path, err, true, false);
    EXPECT_TRUE(removed);
    EXPECT_EQ("", err);
    EXPECT_FALSE(PathExists(path));
    attempts = fault.Count();
    return sleeps.Pauses();
  }
};

// The bar is written only when there is a text: code 5 gives "5|Access denied.\r\n" with its line
// end kept, while -1 without a text gives just "-1".
TEST_F(FilePrimitivesTest, ErrorTextIsTheCodeAndTheSystemsTextAsGiven) {
  const struct {
    int code;
    bool hasText;
    const char* text;
    const char* expected;
  } cases[] = {
      {5, true, "Access denied.\r\n", "5|Access denied.\r\n"},
      {2, true, "odd %s %d text", "2|odd %s %d text"},  // copied, never a format
      {0x7ffffff0, false, "", "2147483632"},
      {-1, false, "", "-1"},
  };
  MessageOps ops(winops::WinOps());
  ScopedOps installed(&ops);
  for (const auto& c : cases) {
    ops.hasText = c.hasText;
    ops.text = c.text;
    EXPECT_EQ(c.expected, sv_files::ErrorText(c.code));
  }
}

TEST_F(FilePrimitivesTest, AFileDeletableOnTheSecondAttemptCostsOnePause) {
  std::int64_t attempts = 0;
  EXPECT_EQ(Pauses{kRetryPause}, RemovedDespiteSharing(1, attempts));
  EXPECT_EQ(2, attempts);
}

TEST_F(FilePrimitivesTest, SuccessOnTheThirdAttemptIsFollowedByASecondPause) {
  std::int64_t attempts = 0;
  // The recording shows how many pauses there were and how long, not where they fell between the
  // attempts.
  EXPECT_EQ((Pauses{kRetryPause, kRetryPause}), RemovedDespiteSharing(2, attempts));
  EXPECT_EQ(3, attempts);
}

TEST_F(FilePrimitivesTest, WithoutRetryAFailedAttemptEndsAtOnce) {
  const std::string path = Path("victim");
  WriteFileBytes(path, "x");
  // Only the first attempt would fail, so a hidden second one would delete the file and show up in
  // the count.
  FaultSeam fault(1, kCode, FaultSeam::OpRemove);
  std::string err;
  const RecordingSleeps sleeps;
  const bool removed = Probe().RemoveFile(path, err, false, true);
  EXPECT_FALSE(removed);
  EXPECT_EQ("RemoveFile Fail : " + sv_files::ErrorText(kCode), err);
  EXPECT_TRUE(PathExists(path));
  EXPECT_EQ(1, fault.Count());
  EXPECT_EQ(Pauses{}, sleeps.Pauses());
}

TEST_F(FilePrimitivesTest, AFailedRemovalLeavesTheLastAttemptsError) {
  // A missing file fails every attempt on its own (code 2); the seam gives
  // the last attempt a code of its own, and the message lookup tries to
  // overwrite it.
  const struct {
    bool retry;
    // Also the expected number of attempts: one without retry, three with it.
    std::int64_t failingAttempt;
  } cases[] = {{false, 1}, {true, 3}};
  MessageOps ops(winops::WinOps());
  ops.hasText = true;
  ops.text = "text";
  ops.clobber = kOtherCode;
  ScopedOps installed(&ops);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.retry ? "with retry" : "without retry");
    FaultSeam fault(c.failingAttempt, kCode, FaultSeam::OpRemove);
    std::string err;
    EXPECT_FALSE(Probe().RemoveFile(Path("missing"), err, c.retry, false));
    // Building the error text runs the lookup that sets kOtherCode, so kCode is seen here only if
    // the removal's own code is put back afterwards.
    EXPECT_EQ(kCode, winops::WinOps().GetLastError());
    EXPECT_EQ(c.failingAttempt, fault.Count());
    EXPECT_EQ("RemoveFile Fail : " + std::to_string(kCode) + "|text", err);
  }
}

// The count is the size divided by 16384, rounded up: 16385 bytes take 2 chunks, and an empty file
// takes none but must still be created.
TEST_F(FilePrimitivesTest, WholeFilesGoInChunksOf16384Bytes) {
  const struct {
    std::size_t size;
    std::int64_t chunks;
  } cases[] = {{0, 0}, {1, 1}, {16384, 1}, {16385, 2}, {16384 * 3, 3}, {16384 * 60 + 9, 61}};
  const std::string path = Path("whole");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    const std::string content = Pattern(c.size);
    // A longer old file: opening does not truncate, so it must go first.
    WriteFileBytes(path, std::string(16384 * 61, 'o'));
    // Success at the first attempt leaves the error text alone, unlike RemoveFile, which clears
    // it.
    std::string err = "untouched";
    FaultSeam fault(kNever, kCode, FaultSeam::OpWrite);
    ASSERT_TRUE(Probe().WriteNewFile(path, content, err));
    EXPECT_EQ(c.chunks, fault.Count());
    EXPECT_TRUE(content == ReadFileBytes(path));

    // Old content must be replaced, even when the file is empty and no read takes place.
    std::string read = "junk";
    fault.Arm(kNever, kCode, FaultSeam::OpRead);
    ASSERT_TRUE(Probe().ReadFullFile(path, read, err));
    // An exact multiple needs no extra read to find the end: 16384 bytes are one read, not two.
    EXPECT_EQ(c.chunks, fault.Count());
    EXPECT_TRUE(content == read);
    EXPECT_EQ("untouched", err);
  }
}

// The error text can be filled although the call returned true, so callers have to judge by the
// result and not by the text.
TEST_F(FilePrimitivesTest, ASecondAttemptThatSucceedsKeepsTheFirstAttemptsText) {
  const std::string failure = sv_files::ErrorText(kCode);
  const struct {
    bool write;
    unsigned op;
    const char* prefix;
  } cases[] = {
      {true, FaultSeam::OpRemove, "WriteNewFile,remove old err : "},
      {true, FaultSeam::OpOpen, "WriteNewFile Fail : "},
      {true, FaultSeam::OpWrite, "WriteNewFile Fail : "},
      {false, FaultSeam::OpOpen, "ReadFullFile Fail : "},
      {false, FaultSeam::OpRead, "ReadFullFile Fail : "},
  };
  const std::string path = Path("whole");
  const std::string content = Pattern(40000);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.prefix + std::to_string(c.op));
    // Writing needs an old file, or there would be no removal to fail; reading needs the full
    // content in place.
    WriteFileBytes(path, c.write ? "old" : content);
    std::string err, read;
    bool ok = false;
    FaultSeam fault(1, kCode, c.op);
    const RecordingSleeps sleeps;
    ok = c.write ? Probe().WriteNewFile(path, content, err) : Probe().ReadFullFile(path, read, err);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(fault.Fired());
    EXPECT_EQ(c.prefix + failure, err);
    EXPECT_TRUE(content == (c.write ? ReadFileBytes(path) : read));
    EXPECT_EQ(Pauses{kRetryPause}, sleeps.Pauses());
  }
}

TEST_F(FilePrimitivesTest, FailedTransfersKeepWhatWasDone) {
  const std::string failure = sv_files::ErrorText(kCode);
  const std::string path = Path("whole");
  const std::string content = Pattern(40000);

  // The second chunk fails: the first stays in the file.
  std::string err;
  FaultSeam fault(2, kCode, FaultSeam::OpWrite);
  // A single attempt, because a retry would replace the partial file. The 40000 bytes make three
  // chunks (16384, 16384 and 7232), so failing the second leaves exactly 16384 bytes.
  EXPECT_FALSE(sv_files::Answer(sv_files::WriteWholeFile(path, content), err));
  EXPECT_EQ("WriteNewFile Fail : " + failure, err);
  EXPECT_TRUE(content.substr(0, 16384) == ReadFileBytes(path));

  WriteFileBytes(path, content);
  std::string read;
  fault.Arm(2, kCode, FaultSeam::OpRead);
  EXPECT_FALSE(sv_files::Answer(sv_files::ReadWholeFile(path, read), err));
  EXPECT_EQ("ReadFullFile Fail : " + failure, err);
  // The caller's buffer holds the part read before the failure, so its content counts only when
  // the call succeeds.
  EXPECT_TRUE(content.substr(0, 16384) == read);

  // An old file that cannot be removed stays as it was.
  fault.Arm(1, kCode, FaultSeam::OpRemove);
  // The removal comes before any writing, so its failure leaves all 40000 old bytes in place.
  EXPECT_FALSE(sv_files::Answer(sv_files::WriteWholeFile(path, "new"), err));
  EXPECT_EQ("WriteNewFile,remove old err : " + failure, err);
  EXPECT_TRUE(content == ReadFileBytes(path));
}

TEST_F(FilePrimitivesTest, AMissingFileFailsBothReadAttempts) {
  std::string err, read = "junk";
  const RecordingSleeps sleeps;
  const bool ok = Probe().ReadFullFile(Path("missing"), read, err);
  EXPECT_FALSE(ok);
  // ERROR_FILE_NOT_FOUND and ENOENT are both 2.
  EXPECT_EQ("ReadFullFile Fail : " + sv_files::ErrorText(2), err);
  // The buffer is emptied even though the file could not be opened.
  EXPECT_EQ("", read);
  // One pause for two attempts: none follows the last failure.
  EXPECT_EQ(Pauses{kRetryPause}, sleeps.Pauses());
}

TEST_F(FilePrimitivesTest, ALastingFaultFailsBothWriteAttempts) {
  std::string err;
  // The fourth argument makes two opens in a row fail, one for each attempt; a third attempt would
  // succeed and turn the result to true.
  FaultSeam fault(1, kCode, FaultSeam::OpOpen, 2);
  EXPECT_FALSE(Probe().WriteNewFile(Path("new"), "content", err));
  EXPECT_EQ(2, fault.Count());
  EXPECT_EQ("WriteNewFile Fail : " + sv_files::ErrorText(kCode), err);
}

}  // namespace
}  // namespace svtest
