/*
 * Drives oru::CFileCom through real files in a scratch folder and checks what it leaves on disk
 * with separate helpers, so a wrong result cannot vouch for itself. An object is made from a path,
 * opened with a flag where the case needs it, and judged by the returned bool, the transfer count
 * and getError(). The position moves on with each transfer, so the order of reads and writes
 * within a test matters, and blocks close one object before the bytes are read back by path.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "oru_test_util.h"
#include "platform/oru/file_com.h"
#include "platform/oru/file_util.h"
#include "support/temp_agent.h"

namespace fs = std::filesystem;
using orutest::LastError;

namespace {

class FileComTest : public orutest::ScratchDir {
 protected:
  // A write counts only if the call succeeds and the 32-bit count equals the whole length, so a
  // partial write fails the test.
  static bool WriteAll(oru::CFileCom& f, const std::string& bytes) {
    std::uint32_t done = 0;
    return f.write(bytes.data(), static_cast<std::uint32_t>(bytes.size()), done) && done == bytes.size();
  }
};

// Byte i is (131i + i/7) mod 256: byte 1 is 131, byte 7 is 917 + 1 = 918, kept as 150. The i/7
// term keeps the data from repeating every 256 bytes, so a block landing 256 bytes off would show.
std::string Pattern(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
  return s;
}

}  // namespace

TEST_F(FileComTest, OpenFlagsCreateButNeverTruncate) {
  oru::CFileCom missing(At("missing"));
  EXPECT_FALSE(missing.open(oru::FileComReadOnly));
  EXPECT_EQ(missing.getError(), orutest::ErrNotFound());
  EXPECT_FALSE(missing.isOpen());
  EXPECT_FALSE(svtest::PathExists(At("missing")));

  for (int flag : {oru::FileComWriteOnly, oru::FileComReadWrite}) {
    SCOPED_TRACE(flag);
    const std::string path = At("made" + std::to_string(flag));
    oru::CFileCom f(path);
    ASSERT_TRUE(f.open(flag));
    EXPECT_TRUE(f.isOpen());
    EXPECT_TRUE(f.exists());
    EXPECT_EQ(f.size(), 0);
  }

  svtest::WriteFileBytes(At("keep"), "hello world");
  {
    oru::CFileCom f(At("keep"));
    ASSERT_TRUE(f.open(oru::FileComReadWrite));
    EXPECT_EQ(f.size(), 11);
    // The write starts at position zero and replaces one byte. An open that truncated would leave
    // "J" alone, one that appended would end in it.
    ASSERT_TRUE(WriteAll(f, "J"));
  }
  EXPECT_EQ(svtest::ReadFileBytes(At("keep")), "Jello world");
  {
    oru::CFileCom f(At("keep"));
    ASSERT_TRUE(f.open(oru::FileComWriteOnly));
    ASSERT_TRUE(WriteAll(f, "Y"));
    EXPECT_EQ(f.size(), 11);
    EXPECT_TRUE(f.flush()) << f.getError();
    char c;
    std::uint32_t done = 0;
    EXPECT_FALSE(f.read(&c, 1, done));  // opened for writing only
    EXPECT_NE(f.getError(), 0);
  }
  EXPECT_EQ(svtest::ReadFileBytes(At("keep")), "Yello world");

  oru::CFileCom bad(At("keep"));
  EXPECT_FALSE(bad.open(7));
  EXPECT_FALSE(bad.isOpen());
}

TEST_F(FileComTest, ReadAndWriteTransferExactlyOrFail) {
  const std::string data = Pattern(300000);
  {
    oru::CFileCom f(At("data"));
    ASSERT_TRUE(f.open(oru::FileComReadWrite));
    ASSERT_TRUE(WriteAll(f, data));
    EXPECT_TRUE(f.flush());
    EXPECT_EQ(f.size(), static_cast<std::int64_t>(data.size()));
  }
  ASSERT_EQ(svtest::ReadFileBytes(At("data")), data);

  oru::CFileCom f(At("data"));
  ASSERT_TRUE(f.open(oru::FileComReadOnly));
  // 100 spare bytes, since the second read asks for 100100 at offset 200000 and must have room for
  // all it asks.
  std::vector<char> buffer(data.size() + 100);
  std::uint32_t done = 0;
  ASSERT_TRUE(f.read(buffer.data(), 200000, done));
  EXPECT_EQ(done, 200000u);
  // Only 100000 bytes are left: a short read is a failure, with the bytes.
  EXPECT_FALSE(f.read(buffer.data() + 200000, 100100, done));
  EXPECT_EQ(done, 100000u);
  EXPECT_EQ(f.getError(), orutest::ErrEndOfFile());
  EXPECT_EQ(std::string(buffer.data(), data.size()), data);
  // done still holds 100000 here, so the 0 must come from the call.
  EXPECT_FALSE(f.read(buffer.data(), 1, done));
  EXPECT_EQ(done, 0u);
  EXPECT_EQ(f.getError(), orutest::ErrEndOfFile());

  oru::CFileCom closed(At("data"));
  EXPECT_FALSE(closed.read(buffer.data(), 1, done));
  EXPECT_FALSE(closed.write(buffer.data(), 1, done));
  EXPECT_FALSE(closed.flush());
}

TEST_F(FileComTest, SizeOfWhatIsNoFileIsMinusOne) {
  oru::CFileCom missing(At("missing"));
  EXPECT_EQ(missing.size(), -1);
  EXPECT_EQ(missing.getError(), orutest::ErrNotFound());
  EXPECT_FALSE(missing.exists());

  ASSERT_TRUE(fs::create_directory(At("dir")));
  oru::CFileCom dir(At("dir"));
  EXPECT_EQ(dir.size(), -1);
  EXPECT_FALSE(dir.exists());
  EXPECT_FALSE(dir.open(oru::FileComReadOnly));

  svtest::WriteFileBytes(At("five"), "12345");
  EXPECT_EQ(oru::CFileCom(At("five")).size(), 5);  // without opening
}

TEST_F(FileComTest, RemoveReportsThePlatformsError) {
  oru::CFileCom missing(At("missing"));
  // A known value first, so that a code left by an earlier call cannot pass for the one remove()
  // sets.
  orutest::SetLastErrorTo(0);
  EXPECT_FALSE(missing.remove());
  EXPECT_EQ(missing.getError(), orutest::ErrNotFound());
  EXPECT_EQ(LastError(), orutest::ErrNotFound());  // callers read it after the call
  EXPECT_FALSE(oru::CFileUtil::RemoveFile(At("missing")));
  EXPECT_EQ(LastError(), orutest::ErrNotFound());

  svtest::WriteFileBytes(At("gone"), "x");
  oru::CFileCom open(At("gone"));
  ASSERT_TRUE(open.open(oru::FileComReadOnly));
  EXPECT_TRUE(open.remove());  // our own handle does not stand in the way
  EXPECT_FALSE(svtest::PathExists(At("gone")));

  svtest::WriteFileBytes(At("plain"), "x");
  EXPECT_TRUE(oru::CFileUtil::RemoveFile(At("plain")));
  EXPECT_FALSE(svtest::PathExists(At("plain")));
}

TEST_F(FileComTest, MovingHandsTheOpenFileOver) {
  svtest::WriteFileBytes(At("m"), "abc");
  oru::CFileCom a(At("m"));
  ASSERT_TRUE(a.open(oru::FileComReadOnly));
  oru::CFileCom b(std::move(a));
  EXPECT_TRUE(b.isOpen());
  EXPECT_EQ(b.path(), At("m"));

  oru::CFileCom c(At("other"));
  // The target was made for another path; reading abc through it shows that the open file came
  // along.
  c = std::move(b);
  char buf[3];
  std::uint32_t done = 0;
  ASSERT_TRUE(c.read(buf, 3, done));
  EXPECT_EQ(std::string(buf, 3), "abc");
}

TEST_F(FileComTest, PermissionWordsRoundTrip) {
  svtest::WriteFileBytes(At("p"), "x");
  oru::CFileCom f(At("p"));
  const std::uint32_t original = f.GetPermissions();
  // 0x2222 takes the 2 from each hex digit, the write bit: 0x6644 & 0x2222 is 0x2200. With none
  // set at the start, clearing them would prove nothing.
  ASSERT_NE(original & 0x2222u, 0u);

  ASSERT_TRUE(f.SetPermissions(original & ~0x2222u));
  EXPECT_EQ(f.GetPermissions() & 0x2222u, 0u);
  if (!svtest::HasAdminRights()) {  // root (and Wine, run as root) may write anyway
    oru::CFileCom writer(At("p"));
    EXPECT_FALSE(writer.open(oru::FileComReadWrite));
    EXPECT_EQ(writer.getError(), orutest::ErrAccessDenied());
  }
  ASSERT_TRUE(f.SetPermissions(original));
  EXPECT_EQ(f.GetPermissions(), original);
  oru::CFileCom writer(At("p"));
  EXPECT_TRUE(writer.open(oru::FileComReadWrite));

  oru::CFileCom missing(At("missing"));
  // Zero stands for failure here, the reason being in getError().
  EXPECT_EQ(missing.GetPermissions(), 0u);
  EXPECT_EQ(missing.getError(), orutest::ErrNotFound());
  EXPECT_FALSE(missing.SetPermissions(0x6644));
  EXPECT_EQ(missing.getError(), orutest::ErrNotFound());
}
