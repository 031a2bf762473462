// Deletion on Linux: the inode flags that stop unlink stand for the
// attributes that stop DeleteFile.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "files/files_fixture.h"
#include "platform/winops/win_ops.h"

namespace svtest {
namespace {

// Sets inode flags on a path; false with errno when the file system or the
// process cannot.
bool SetFlags(const std::string& path, int flags) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  const int saved = errno;
  ::close(fd);
  errno = saved;
  return ok;
}

int GetFlags(const std::string& path) {
  int flags = 0;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) flags = -1;
  ::close(fd);
  return flags;
}

// Clears the blocking flags again, so that the scratch tree can go.
class FlagGuard {
 public:
  explicit FlagGuard(std::string path) : m_path(std::move(path)) {}
  ~FlagGuard() {
    const int flags = GetFlags(m_path);
    if (flags > 0) SetFlags(m_path, flags & ~(FS_IMMUTABLE_FL | FS_APPEND_FL));
  }
  FlagGuard(const FlagGuard&) = delete;
  FlagGuard& operator=(const FlagGuard&) = delete;

 private:
  std::string m_path;
};

class FilePrimitivesPosixTest : public FilesTest {
 protected:
  // Whether this file system lets this process set inode flags; the reason
  // when it does not.
  bool FlagsSupported(std::string& why) {
    const std::string path = Path("flag-probe");
    WriteFileBytes(path, "");
    const int flags = GetFlags(path);
    if (flags < 0 || !SetFlags(path, flags | FS_IMMUTABLE_FL)) {
      why = std::string("inode flags cannot be set in the temporary folder here: ") + std::strerror(errno);
      return false;
    }
    SetFlags(path, flags);
    return ::unlink(path.c_str()) == 0;
  }
};

TEST_F(FilePrimitivesPosixTest, ImmutableAndAppendOnlyFilesAreDeleted) {
  std::string why;
  if (!FlagsSupported(why)) GTEST_SKIP() << why;
  const struct {
    const char* name;
    int flags;
  } cases[] = {{"immutable", FS_IMMUTABLE_FL}, {"append-only", FS_APPEND_FL}, {"both", FS_IMMUTABLE_FL | FS_APPEND_FL}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Path(c.name);
    WriteFileBytes(path, "x");
    FlagGuard guard(path);
    ASSERT_TRUE(SetFlags(path, GetFlags(path) | c.flags)) << std::strerror(errno);
    ASSERT_NE(0, ::unlink(path.c_str()));  // the flag really is in the way
    std::string err;
    // Without retry: the first attempt must already find the flag cleared.
    EXPECT_TRUE(Probe().RemoveFile(path, err, false, false)) << err;
    EXPECT_FALSE(PathExists(path));
  }
}

TEST_F(FilePrimitivesPosixTest, AFileInAnImmutableFolderStaysWithTheSystemsError) {
  std::string why;
  if (!FlagsSupported(why)) GTEST_SKIP() << why;
  const std::string dir = Path("locked");
  ASSERT_EQ(0, ::mkdir(dir.c_str(), 0700));
  const std::string path = dir + "/victim";
  WriteFileBytes(path, "x");
  FlagGuard guard(dir);
  ASSERT_TRUE(SetFlags(dir, GetFlags(dir) | FS_IMMUTABLE_FL)) << std::strerror(errno);

  std::string err;
  errno = 0;
  EXPECT_FALSE(Probe().RemoveFile(path, err, false, false));
  EXPECT_EQ(EPERM, winops::WinOps().GetLastError());
  EXPECT_EQ("RemoveFile Fail : " + std::to_string(EPERM) + "|" + std::strerror(EPERM), err);
  EXPECT_TRUE(PathExists(path));
}

TEST_F(FilePrimitivesPosixTest, ErrorTextsAreTheCLibrarysTexts) {
  EXPECT_EQ(std::string("5|") + std::strerror(5), sv_files::ErrorText(5));
  EXPECT_EQ(std::string("13|") + std::strerror(EACCES), sv_files::ErrorText(EACCES));
}

}  // namespace
}  // namespace svtest
