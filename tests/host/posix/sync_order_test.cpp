// The host's system calls under strace: every destructive step comes after
// the flush of what keeps the data. A quarantine removes the file only once
// its copy, the store folder's entry of it and the record's commit are on
// disk; a restore removes the stored copy only once the restored file, its
// folder and every folder the restore made, in their parents, are.
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/posix/sync_order.h"
#include "host/run_program.h"
#include "platform/oru/dir_com.h"
#include "support/temp_agent.h"
#include "support/test_text.h"

namespace svtest {
namespace {

const std::string& Host() {
  static const std::string host =
      oru::CDirCom(oru::CDirCom::currentAppPath()).absoluteFilePath(std::string("sorvane-host") + ExecutableSuffix());
  return host;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// A quarantine's calls in the order they must come, and the same calls with
// one flush moved after the removal: the check passes the one and fails
// the other, for each flush.
TEST(SyncOrderCheckTest, AFlushAfterTheRemovalIsSeen) {
  const std::vector<std::string> sound = {
      "10 openat(AT_FDCWD, \"/s/quarantine\", O_RDONLY|O_DIRECTORY) = 3</s/quarantine>",
      "10 openat(3</s/quarantine>, \"AB12\", O_RDWR|O_CREAT|O_EXCL|O_NOFOLLOW|O_CLOEXEC, 0600) = 4</s/quarantine/AB12>",
      "10 write(4, \"QUJD\", 4) = 4",
      "10 fsync(4</s/quarantine/AB12>) = 0",
      "10 fsync(3</s/quarantine>) = 0",
      "11 pwrite64(5</s/db/webshell.db-wal>, \"...\"..., 4096, 0 <unfinished ...>",
      "10 openat(AT_FDCWD, \"/w\", O_RDONLY|O_DIRECTORY) = 6</w>",
      "11 <... pwrite64 resumed>) = 4096",
      "11 fdatasync(5</s/db/webshell.db-wal>) = 0",
      "10 unlinkat(6</w>, \"shell.php\", 0) = 0",
  };
  SyncOrderCheck check("/s", "/w");
  EXPECT_TRUE(check.Check(ParseTrace(Joined(sound))).empty());
  for (std::size_t flush : {3u, 4u, 8u}) {
    std::vector<std::string> late = sound;
    const std::string moved = late[flush];
    late.erase(late.begin() + static_cast<long>(flush));
    late.push_back(moved);
    SyncOrderCheck again("/s", "/w");
    EXPECT_FALSE(again.Check(ParseTrace(Joined(late))).empty()) << moved;
  }
  // One flush of the file system stands for both; after the removal it is
  // late all the same.
  std::vector<std::string> whole = sound;
  whole[3] = "10 syncfs(4</s/quarantine/AB12>) = 0";
  whole.erase(whole.begin() + 4);
  SyncOrderCheck once("/s", "/w");
  EXPECT_EQ("", Joined(once.Check(ParseTrace(Joined(whole)))));
  std::rotate(whole.begin() + 3, whole.begin() + 4, whole.end());
  SyncOrderCheck lateOnce("/s", "/w");
  EXPECT_FALSE(lateOnce.Check(ParseTrace(Joined(whole))).empty());
  // A folder made under a name of its own and renamed into place takes
  // what waits inside it along: its flush under the new name counts.
  const std::vector<std::string> made = {
      "20 mkdirat(3</w>, \".tmpdir\", 0700) = 0",
      "20 openat(3</w>, \".tmpdir\", O_RDONLY|O_DIRECTORY) = 4</w/.tmpdir>",
      "20 openat(4</w/.tmpdir>, \"f.php\", O_RDWR|O_CREAT|O_EXCL, 0600) = 5</w/.tmpdir/f.php>",
      "20 write(5</w/.tmpdir/f.php>, \"x\", 1) = 1",
      "20 fsync(5</w/.tmpdir/f.php>) = 0",
      "20 renameat2(3</w>, \".tmpdir\", 3</w>, \"new\", RENAME_NOREPLACE) = 0",
      "20 fsync(4</w/new>) = 0",
      "20 fsync(3</w>) = 0",
      "20 unlinkat(7</s/quarantine>, \"AB12\", 0) = 0",
  };
  SyncOrderCheck restore("/w", "/s/quarantine");
  EXPECT_EQ("", Joined(restore.Check(ParseTrace(Joined(made)))));
  std::vector<std::string> lost = made;
  lost.erase(lost.begin() + 7);  // the parent never learns of the new folder
  SyncOrderCheck restoreLost("/w", "/s/quarantine");
  EXPECT_EQ("unlinkat of /s/quarantine/AB12 before the new entries of folder /w were synced\n",
            Joined(restoreLost.Check(ParseTrace(Joined(lost)))));
}

class SyncOrderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* dir : {"/usr/bin/", "/bin/", "/usr/local/bin/"}) {
      if (PathExists(std::string(dir) + "strace")) m_strace = std::string(dir) + "strace";
    }
    if (m_strace.empty()) GTEST_SKIP() << "strace is not installed";
    m_root = std::filesystem::canonical(m_agent.Path("")).string();
    const ProgramRun probe = RunProgram(m_strace, {"-o", "/dev/null", "true"}, "", m_agent.Path(""));
    if (probe.exitCode != 0) GTEST_SKIP() << "ptrace is not allowed here: " << probe.err;
    std::filesystem::create_directories(m_root + "/site");
  }
  std::string Site(const std::string& rel) { return m_root + "/site/" + rel; }
  std::string Store() { return std::filesystem::canonical(m_agent.StoreRoot()).string(); }
  std::string File(const std::string& rel, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(Site(rel)).parent_path());
    WriteFileBytes(Site(rel), bytes);
    return Site(rel);
  }
  ProgramRun Run(const std::vector<std::string>& args, const std::string& input = "") {
    std::vector<std::string> all = {"--agent-dir", m_agent.AgentDir()};
    all.insert(all.end(), args.begin(), args.end());
    return RunProgram(m_host, all, input, m_agent.Path(""));
  }
  // The host's calls, under strace; faults of the order, one a line.
  std::string Traced(const std::vector<std::string>& args, const std::string& kept, const std::string& destroyed,
                     const std::string& input = "") {
    const std::string trace = m_root + "/trace.txt";
    // LeakSanitizer cannot work under ptrace: a sanitized host keeps the rest.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string sanitizer =
        std::string("ASAN_OPTIONS=") + (asan != nullptr ? std::string(asan) + ":" : "") + "detect_leaks=0";
    std::vector<std::string> all = {"-f",
                                    "-y",
                                    "-qq",
                                    "-o",
                                    trace,
                                    "-E",
                                    sanitizer,
                                    "-e",
                                    "trace=open,openat,write,pwrite64,writev,pwritev,fsync,fdatasync,syncfs,rename,"
                                    "renameat,renameat2,unlink,unlinkat,mkdir,mkdirat,link,linkat",
                                    m_host,
                                    "--agent-dir",
                                    m_agent.AgentDir()};
    all.insert(all.end(), args.begin(), args.end());
    const ProgramRun run = RunProgram(m_strace, all, input, m_agent.Path(""));
    EXPECT_EQ(0, run.exitCode) << run.out << run.err;
    const std::vector<TraceCall> calls = ParseTrace(ReadFileBytes(trace));
    m_calls = calls;
    SyncOrderCheck check(kept, destroyed);
    const std::string faults = Joined(check.Check(calls));
    EXPECT_GT(check.Judged(), 0u) << "the trace holds no removal in " << destroyed;
    std::cout << "sync order: " << calls.size() << " calls, " << check.Judged() << " destructive steps in " << destroyed
              << " judged\n";
    return faults;
  }

  // Whether the last traced run flushed the folder `dir` after its last
  // call that named `name` (a removal of it, through whichever names).
  bool FlushedAfterLast(const std::string& name, const std::string& dir) const {
    std::size_t last = m_calls.size();
    for (std::size_t i = 0; i < m_calls.size(); ++i) {
      if (m_calls[i].name == "fsync") continue;
      for (const std::string& arg : m_calls[i].args) {
        if (arg.find(name) != std::string::npos) last = i;
      }
    }
    if (last == m_calls.size()) return false;
    for (std::size_t i = last + 1; i < m_calls.size(); ++i) {
      if (m_calls[i].name == "fsync" && !m_calls[i].args.empty() &&
          m_calls[i].args[0].find("<" + dir + ">") != std::string::npos) {
        return true;
      }
    }
    return false;
  }

  const std::string m_host = Host();  // before the scratch agent moves the app path
  TempAgent m_agent;
  std::string m_root, m_strace;
  std::vector<TraceCall> m_calls;
};

TEST_F(SyncOrderTest, AQuarantineRemovesTheFileAfterItsCopyAndRecordAreOnDisk) {
  const std::string path = File("a/shell.php", "<?php eval($_POST['x']); ?>");
  EXPECT_EQ("", Traced({"quarantine", path}, Store(), m_root + "/site"));
  EXPECT_FALSE(PathExists(path));
}

// A file alone goes the way of a batch: its folder is flushed once its
// name is gone, so that a power cut does not bring the name back.
TEST_F(SyncOrderTest, AQuarantineAloneOrInABatchFlushesTheFilesFolderAfterItsRemoval) {
  const std::string bytes = "<?php passthru($_GET['c']); ?>";
  const std::string alone = File("alone/shell.php", bytes);
  EXPECT_EQ("", Traced({"quarantine", alone}, Store(), m_root + "/site"));
  EXPECT_TRUE(FlushedAfterLast("shell.php", Site("alone")));
  const std::string grouped = File("grouped/shell.php", bytes);
  const std::string input =
      "{\"to\":\"server\",\"doc\":" + ServerJson("quara_file", "1", Md5Hex(bytes), grouped) + "}\n";
  EXPECT_EQ("", Traced({"serve"}, Store(), m_root + "/site", input));
  EXPECT_TRUE(FlushedAfterLast("shell.php", Site("grouped")));
}

TEST_F(SyncOrderTest, ABatchRemovesItsFilesAfterTheirCopiesAndRecordsAreOnDisk) {
  std::string input;
  std::vector<std::string> paths;
  for (int i = 0; i < 5; ++i) {
    const std::string bytes = "<?php system($_GET['c" + std::to_string(i) + "']); ?>";
    paths.push_back(File("d" + std::to_string(i % 2) + "/f" + std::to_string(i) + ".php", bytes));
    input += "{\"to\":\"server\",\"doc\":" + ServerJson("quara_file", std::to_string(i), Md5Hex(bytes), paths.back()) +
             "}\n";
  }
  ASSERT_EQ(0, Run({"cleanup"}).exitCode);
  EXPECT_EQ("", Traced({"serve"}, Store(), m_root + "/site", input));
  for (const std::string& path : paths) EXPECT_FALSE(PathExists(path)) << path;
}

TEST_F(SyncOrderTest, ARestoreIntoMissingFoldersRemovesTheCopyAfterTheFileAndFoldersAreOnDisk) {
  const std::string bytes = "<?php echo 1; ?>";
  const std::string path = File("x/y/z/back.php", bytes);
  ASSERT_EQ(0, Run({"quarantine", path}).exitCode);
  std::filesystem::remove_all(Site("x"));
  EXPECT_EQ("", Traced({"restore", path, Md5Hex(bytes)}, m_root + "/site", Store() + "/quarantine"));
  EXPECT_EQ(bytes, ReadFileBytes(path));
}

TEST_F(SyncOrderTest, ARestoreSinceRemovesEachCopyAfterItsFileAndFoldersAreOnDisk) {
  const std::string one = File("p/one.php", "<?php echo 'one'; ?>");
  const std::string two = File("q/r/two.php", "<?php echo 'two'; ?>");
  ASSERT_EQ(0, Run({"quarantine", one}).exitCode);
  ASSERT_EQ(0, Run({"quarantine", two}).exitCode);
  std::filesystem::remove_all(Site("q"));
  EXPECT_EQ("", Traced({"restore-since", "60"}, m_root + "/site", Store() + "/quarantine"));
  EXPECT_TRUE(PathExists(one));
  EXPECT_TRUE(PathExists(two));
}

}  // namespace
}  // namespace svtest
