// cleanup on a store whose disk has a few KiB left: the database cannot
// delete a record, so the copy stays, and the host says so and fails
// instead of reporting "removed 0" as if there were nothing to do.
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "host/run_program.h"
#include "platform/oru/agent_layout.h"
#include "platform/oru/dir_com.h"
#include "support/temp_agent.h"

namespace fs = std::filesystem;

namespace svtest {
namespace {

// A small file system of its own, filled up but for `freeKiB`.
class SmallDisk {
 public:
  // The mount point must exist before the mount. A refused mount, as without the privilege for it,
  // is only noted, so that the test can skip.
  explicit SmallDisk(const std::string& dir) : m_dir(dir) {
    fs::create_directories(dir);
    m_mounted = ::mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=1M,mode=0700") == 0;
  }
  ~SmallDisk() {
    // MNT_DETACH takes the mount out of the tree even while something on it is still in use.
    if (m_mounted) ::umount2(m_dir.c_str(), MNT_DETACH);
  }
  bool Mounted() const { return m_mounted; }

  // Writes until the disk takes no more, then cuts the end off the filler to give back exactly the
  // room asked for. With 40, the file shrinks by 40 * 1024 = 40960 bytes, ten of its 4096-byte
  // blocks.
  void FillBut(off_t freeKiB) {
    const std::string filler = m_dir + "/filler";
    const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_LE(0, fd);
    const std::string block(4096, 'f');
    off_t size = 0;
    // Adds what each write really took, since the last one before the disk is full may be short.
    for (ssize_t n; (n = ::write(fd, block.data(), block.size())) > 0;) size += n;
    ASSERT_GT(size, freeKiB * 1024);
    ASSERT_EQ(0, ::ftruncate(fd, size - freeKiB * 1024));
    ::close(fd);
  }
  void Empty() { fs::remove(m_dir + "/filler"); }

 private:
  std::string m_dir;
  bool m_mounted = false;
};

TEST(CleanupFullDiskTest, ACopyThatCannotGoIsReportedAndTheRunFails) {
  // Found before the scratch agent moves the program's folder.
  const std::string host = oru::CDirCom(oru::CDirCom::currentAppPath()).absoluteFilePath("sorvane-host");
  TempAgent scratch(false);
  // Declared after scratch, so it is unmounted before scratch is destroyed.
  SmallDisk disk(scratch.Path("disk"));
  if (!disk.Mounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
  const std::string agent = scratch.Path("disk/agent");
  const std::string shell = scratch.Path("disk/shell.php");
  WriteFileBytes(shell, "<?php system($_GET['c']); ?>\n");
  // The agent and the shell lie on the small disk, but the run's stdin, stdout and stderr files go
  // to scratch outside it, so the messages can still be captured when the disk is full.
  ASSERT_EQ(0, RunProgram(host, {"--agent-dir", agent, "quarantine", shell}, "", scratch.Path("")).exitCode);
  const fs::path copies = agent + "/globalcfg/quarantine";
  std::string name;
  for (const auto& entry : fs::directory_iterator(copies)) {
    name = entry.path().filename().string();
    // Set back 24 * 70 hours, 70 days, so that cleanup counts the copy as old; a fresh one could
    // be kept for its age and hide the failure under test.
    fs::last_write_time(entry.path(), fs::last_write_time(entry.path()) - std::chrono::hours(24 * 70));
  }
  ASSERT_FALSE(name.empty());

  disk.FillBut(40);
  ProgramRun cleanup = RunProgram(host, {"--agent-dir", agent, "cleanup"}, "", scratch.Path(""));
  EXPECT_EQ(1, cleanup.exitCode);
  EXPECT_EQ(0u, cleanup.out.find("cleanup: removed 0 stored copies and 0 records in ")) << cleanup.out;
  // 13 is SQLITE_FULL, the result SQLite gives when a write finds no room.
  EXPECT_NE(std::string::npos, cleanup.err.find("sorvane-host: cleanup: stored copy " + name +
                                                " kept: its records cannot be deleted: the disk holding the store "
                                                "is full (SQLite Error:13)\n"))
      << cleanup.err;
  EXPECT_NE(std::string::npos,
            ReadFileBytes(oru::CAgentLayout(agent).LogFile()).find("housekeeping: stored copy " + name))
      << "the log says nothing of it";
  // Copy and record must stay together, or the later run could not remove one of each.
  EXPECT_TRUE(fs::exists(copies / name));

  // With the room back, the same command removes the same copy, so the failed run left nothing
  // that blocks a retry.
  disk.Empty();
  cleanup = RunProgram(host, {"--agent-dir", agent, "cleanup"}, "", scratch.Path(""));
  EXPECT_EQ(0, cleanup.exitCode) << cleanup.err;
  EXPECT_EQ(0u, cleanup.out.find("cleanup: removed 1 stored copy and 1 record in ")) << cleanup.out;
  EXPECT_FALSE(fs::exists(copies / name));
}

}  // namespace
}  // namespace svtest
