// Deletion and error texts against the real Win32 calls.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "files/files_fixture.h"
#include "files/win/holder_process.h"
#include "support/test_clock.h"

// Last: its macros rename functions declared in the headers above.
#include "platform/windows_api.h"

namespace svtest {
namespace {

// FormatMessageA's US-English text of a code, empty when it has none.
std::string SystemText(DWORD code) {
  char* buffer = nullptr;
  const DWORD length = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM, nullptr, code, 0x409,
                                      reinterpret_cast<char*>(&buffer), 0, nullptr);
  std::string text = length != 0 && buffer != nullptr ? std::string(buffer, length) : std::string();
  if (buffer != nullptr) LocalFree(buffer);
  return text;
}

class FilePrimitivesWinTest : public FilesTest {
 protected:
  // As Win32 callers write paths.
  std::string Path(const std::string& rel) const { return Backslashed(FilesTest::Path(rel)); }
};

TEST_F(FilePrimitivesWinTest, ReadOnlyHiddenAndSystemFilesAreDeleted) {
  const struct {
    const char* name;
    DWORD attributes;
  } cases[] = {
      {"readonly", FILE_ATTRIBUTE_READONLY},
      {"hidden", FILE_ATTRIBUTE_HIDDEN},
      {"system", FILE_ATTRIBUTE_SYSTEM},
      {"all", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Path(c.name);
    WriteFileBytes(path, "x");
    ASSERT_TRUE(SetFileAttributesA(path.c_str(), c.attributes));
    if (c.attributes & FILE_ATTRIBUTE_READONLY) {
      EXPECT_FALSE(DeleteFileA(path.c_str()));  // the attribute really is in the way
      EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
    }
    std::string err;
    // Without retry: the first attempt must already find the bits cleared.
    EXPECT_TRUE(Probe().RemoveFile(path, err, false, false)) << err;
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(path.c_str()));
  }
}

TEST_F(FilePrimitivesWinTest, ClearingTheBlockingBitsKeepsTheOthers) {
  const std::string path = Path("archived");
  WriteFileBytes(path, "x");
  ASSERT_TRUE(SetFileAttributesA(
      path.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE));
  sv_files::ClearBlockingAttributes(path);
  EXPECT_EQ(static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE), GetFileAttributesA(path.c_str()));
}

TEST_F(FilePrimitivesWinTest, ErrorTextsAreTheSystemsUsEnglishTexts) {
  const std::string denied = SystemText(ERROR_ACCESS_DENIED);
  ASSERT_FALSE(denied.empty());
  EXPECT_EQ("5|" + denied, sv_files::ErrorText(5));
  if (RunningUnderWine()) {
    EXPECT_EQ("5|Access denied.\r\n", sv_files::ErrorText(5));
  }
  // No text anywhere: the bare number.
  EXPECT_EQ("2147483632", sv_files::ErrorText(0x7ffffff0));
}

TEST_F(FilePrimitivesWinTest, ARefusedDeletionLeavesAccessDeniedAsTheLastError) {
  // DeleteFileA refuses a directory with access denied, whatever its
  // attributes: the failure quarantine tells apart from the others.
  const std::string dir = Path("folder");
  ASSERT_TRUE(CreateDirectoryA(dir.c_str(), nullptr));
  std::string err;
  SetLastError(0);
  EXPECT_FALSE(Probe().RemoveFile(dir, err, false, false));
  EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
  EXPECT_EQ("RemoveFile Fail : 5|" + SystemText(ERROR_ACCESS_DENIED), err);
}

TEST_F(FilePrimitivesWinTest, AFileHeldOpenGoesOnTheThirdAttemptOnceItsHandleIsClosed) {
  const std::string path = Path("held.txt");
  WriteFileBytes(path, "held open");
  HolderProcess holder(path, Path("ready"));
  ASSERT_TRUE(holder.WaitReady());
  std::string err = "stale";
  const RecordingSleeps sleeps;
  const bool removed = Probe().RemoveFile(path, err, true, true);
  const std::vector<std::uint64_t> pauses = sleeps.Pauses();
  EXPECT_TRUE(removed) << err;
  EXPECT_EQ("", err);
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(path.c_str()));
  // Two failed attempts, the release, the third attempt: both pauses (the
  // release pauses between its looks at the handle table too).
  EXPECT_EQ(2, std::count(pauses.begin(), pauses.end(), std::uint64_t{300}));
}

TEST_F(FilePrimitivesWinTest, WithoutReleaseAFileHeldOpenStaysWithTheSharingViolation) {
  const std::string path = Path("held.txt");
  WriteFileBytes(path, "held open");
  HolderProcess holder(path, Path("ready"));
  ASSERT_TRUE(holder.WaitReady());
  std::string err;
  SetLastError(0);
  EXPECT_FALSE(Probe().RemoveFile(path, err, true, false));
  EXPECT_EQ(static_cast<DWORD>(ERROR_SHARING_VIOLATION), GetLastError());
  const std::string sharing = SystemText(ERROR_SHARING_VIOLATION);
  EXPECT_FALSE(sharing.empty());
  EXPECT_EQ("RemoveFile Fail : 32|" + sharing, err);
  EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(path.c_str()));
}

}  // namespace
}  // namespace svtest
