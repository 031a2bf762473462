// Ways the web server's user keeps a shell while the store answers
// something else: a write lease, other hard links (made before or during a
// batch's removal), rewrites with the times set back, a chmod loop. The
// store takes the file from that user at every name first, so none of them
// works any more.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>

#include <chrono>
#include <fstream>
#include <iostream>
#include <map>
#include <thread>

#include "store/posix/attack_support.h"
#include "store/store_fixture.h"

namespace fs = std::filesystem;

namespace svtest {
namespace {

using namespace attack;

// A folder of the web user's, with its shell (owned by it, 0755).
struct WebFolder {
  std::string dir;
  std::string shell;
};

class AttackFreezeTest : public StoreTest {
 protected:
  WebFolder MakeWebFolder(const std::string& rel, const std::string& bytes) {
    WebFolder w;
    w.dir = Absolute(m_agent.Path("www/" + rel));
    fs::create_directories(w.dir);
    EXPECT_EQ(0, ::chown(w.dir.c_str(), kWebUid, kWebGid));
    w.shell = w.dir + "/shell.php";
    PlantShell(w.shell, bytes);
    return w;
  }
  static void PlantShell(const std::string& path, const std::string& bytes) { EXPECT_TRUE(PlantWebFile(path, bytes)); }
  // What the web user can still do with the file at `path`: 0 when it can
  // neither read, write nor run it.
  static int WebUserCanUse(const std::string& path) {
    return RunAsWebUser([&] {
      int can = 0;
      const int r = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW);
      if (r >= 0) can |= 1, ::close(r);
      const int w = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW);
      if (w >= 0) can |= 2, ::close(w);
      if (::access(path.c_str(), X_OK) == 0) can |= 4;
      // A change of mode to the mode it has: allowed only to its owner.
      struct stat st {};
      if (::lstat(path.c_str(), &st) == 0 && ::chmod(path.c_str(), st.st_mode & 07777) == 0) can |= 8;
      return can;
    });
  }
  bool Quarantine(const std::string& path, const std::string& md5, std::string& err) {
    emResotrOptRetCode code = emRetSuccess;
    return Probe().DoQuaraFilePri(0, path, md5, err, code);
  }
};

// Sets the system's lease-break time for the test and puts it back after.
class LeaseBreakTime {
 public:
  explicit LeaseBreakTime(int seconds) {
    std::ifstream in(kPath);
    in >> m_old;
    std::ofstream(kPath) << seconds;
  }
  ~LeaseBreakTime() {
    if (m_old > 0) std::ofstream(kPath) << m_old;
  }

 private:
  static constexpr const char* kPath = "/proc/sys/fs/lease-break-time";
  int m_old = 0;
};

TEST_F(AttackFreezeTest, AWriteLeaseOfTheWebUserIsBrokenAndTheShellTaken) {
  ATTACK_REQUIRE_ROOT();
  const LeaseBreakTime breakTime(2);
  const std::string bytes = Pattern(40000, 11);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const WebFolder w = MakeWebFolder("lease" + std::to_string(round), bytes);
    int ready[2];
    ASSERT_EQ(0, ::pipe(ready));
    // The holder ignores the break signal: the lease holds until the
    // system breaks it.
    const pid_t holder = SpawnAs(kWebUid, kWebGid, [&]() -> int {
      ::signal(SIGIO, SIG_IGN);
      const int fd = ::open(w.shell.c_str(), O_RDONLY);
      if (fd < 0 || ::fcntl(fd, F_SETLEASE, F_WRLCK) != 0) return Errno(-1);
      if (::write(ready[1], "r", 1) != 1) return 3;
      for (;;) ::pause();
    });
    char c = 0;
    ASSERT_EQ(1, ::read(ready[0], &c, 1));
    ::close(ready[0]);
    ::close(ready[1]);

    std::string err;
    const auto started = std::chrono::steady_clock::now();
    const bool ok = Quarantine(w.shell, Md5Hex(bytes), err);
    const auto took = std::chrono::steady_clock::now() - started;
    ::kill(holder, SIGKILL);
    WaitExit(holder);
    EXPECT_TRUE(ok) << err;
    EXPECT_EQ("quara ok", err);
    EXPECT_FALSE(Snap(w.shell).exists);
    EXPECT_LT(took, std::chrono::seconds(10));
    EXPECT_TRUE(NothingLost(w.shell, bytes));
  }
}

TEST_F(AttackFreezeTest, OtherHardLinksOfTheShellAreFrozenAndTheReplySaysSo) {
  ATTACK_REQUIRE_ROOT();
  const std::string bytes = Pattern(5000, 12);
  struct Case {
    int links;
    const char* text;
  };
  for (const Case c : {Case{0, "quara ok"}, Case{1, "quara ok, 1 other name remains, frozen"},
                       Case{2, "quara ok, 2 other names remain, frozen"}}) {
    SCOPED_TRACE(c.text);
    const WebFolder w = MakeWebFolder("links" + std::to_string(c.links), bytes);
    std::vector<std::string> others;
    for (int i = 0; i < c.links; ++i) {
      others.push_back(w.dir + "/keep" + std::to_string(i) + ".php");
      ASSERT_EQ(0, RunAsWebUser([&] { return Errno(::link(w.shell.c_str(), others.back().c_str())); }));
    }
    ASSERT_EQ(15, WebUserCanUse(w.shell));

    std::string err;
    ASSERT_TRUE(Quarantine(w.shell, Md5Hex(bytes), err)) << err;
    EXPECT_EQ(c.text, err);
    EXPECT_FALSE(Snap(w.shell).exists);
    for (const std::string& other : others) {
      SCOPED_TRACE(other);
      const Entry e = Snap(other);
      ASSERT_TRUE(e.IsFile());
      EXPECT_EQ(0u, e.mode & 07777u);
      EXPECT_EQ(0u, e.uid);
      EXPECT_EQ(0, WebUserCanUse(other)) << "the web user can still use the other name";
    }
    // The record keeps the shell's own owner and mode, which a restore
    // gives back.
    const std::vector<RawRecord> records = Records();
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(0u, records.back().permission.rfind("posix:mode=0755;uid=65534;gid=65534", 0))
        << records.back().permission;
    ASSERT_EQ(emRetSuccess, m_store->DoRestoreFile("", w.shell, Md5Hex(bytes), err)) << err;
    EXPECT_EQ(bytes, ReadFileBytes(w.shell));
    EXPECT_EQ(0755u, Snap(w.shell).mode & 07777u);
  }
}

// The number a taken file's answer gives for the names left.
int NamesLeftIn(const std::string& answer) {
  const std::string taken = "quara ok, ";
  if (answer == "quara ok") return 0;
  if (answer.compare(0, taken.size(), taken) != 0) return -1;
  return std::atoi(answer.c_str() + taken.size());
}

TEST_F(AttackFreezeTest, LinksMadeDuringABatchAreCountedAndFrozen) {
  ATTACK_REQUIRE_ROOT();
  const int kBatches = 6, kFiles = 60;
  int taken = 0, withLinks = 0, miscounted = 0, usable = 0;
  for (int batch = 0; batch < kBatches; ++batch) {
    SCOPED_TRACE("batch " + std::to_string(batch));
    const std::string dir = Absolute(m_agent.Path("www/blink" + std::to_string(batch)));
    fs::create_directories(dir);
    ASSERT_EQ(0, ::chown(dir.c_str(), kWebUid, kWebGid));
    std::vector<QuaraFileRequest> requests;
    std::vector<ino_t> inodes;
    for (int i = 0; i < kFiles; ++i) {
      const std::string bytes = Pattern(8000, static_cast<unsigned>(batch * 100 + i));
      const std::string path = dir + "/f" + std::to_string(i) + ".php";
      PlantShell(path, bytes);
      requests.push_back({"", path, Md5Hex(bytes)});
      inodes.push_back(Snap(path).ino);
    }
    // The web user links each file under a new name, over and over.
    const pid_t linker = SpawnAs(kWebUid, kWebGid, [&]() -> int {
      for (unsigned n = 0;; ++n) {
        const int i = static_cast<int>(n % kFiles);
        const std::string from = dir + "/f" + std::to_string(i) + ".php";
        const std::string to = dir + "/l" + std::to_string(i) + "_" + std::to_string(n / kFiles % 3);
        ::link(from.c_str(), to.c_str());
      }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(batch * 3));
    std::vector<QuaraFileAnswer> answers;
    m_store->DoQuaraFiles(requests, answers);
    ::kill(linker, SIGKILL);
    WaitExit(linker);

    // Every name of each taken file that is left, seen by its inode.
    std::map<ino_t, std::vector<std::string>> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
      const Entry e = Snap(entry.path().string());
      names[e.ino].push_back(entry.path().string());
    }
    ASSERT_EQ(requests.size(), answers.size());
    for (std::size_t i = 0; i < requests.size(); ++i) {
      if (!answers[i].stored) continue;
      ++taken;
      const std::vector<std::string>& left = names[inodes[i]];
      if (!left.empty()) ++withLinks;
      if (NamesLeftIn(answers[i].err) != static_cast<int>(left.size())) {
        ++miscounted;
        ADD_FAILURE() << requests[i].path << ": \"" << answers[i].err << "\", " << left.size() << " names left";
      }
      for (const std::string& other : left) {
        if (WebUserCanUse(other) != 0) {
          ++usable;
          ADD_FAILURE() << other << " is still the web user's";
        }
      }
    }
    if (HasFailure()) break;
  }
  std::cout << "[ links    ] " << kBatches * kFiles << " files in batches, " << taken << " taken, " << withLinks
            << " with names left, " << miscounted << " miscounted, " << usable << " names still usable" << std::endl;
  EXPECT_GT(taken, 0);
}

// Between the copy and the removal the web user writes other bytes of the
// same size and sets the times back, then the shell again: a file answered
// "ok" must have held the shell when its name went.
TEST_F(AttackFreezeTest, ARewriteWithTheTimesSetBackCannotBeTakenForTheShell) {
  ATTACK_REQUIRE_ROOT();
  const std::string shell = Pattern(4096, 13);
  const std::string other = Pattern(4096, 14);
  const int kRounds = 360;
  std::map<std::string, int> replies;
  int wrongBytes = 0;
  for (int round = 0; round < kRounds; ++round) {
    const WebFolder w = MakeWebFolder("rw/r" + std::to_string(round), shell);
    // Held by the test to read what the file holds once its name is gone.
    const int watch = ::open(w.shell.c_str(), O_RDONLY);
    ASSERT_GE(watch, 0);
    const pid_t writer = SpawnAs(kWebUid, kWebGid, [&]() -> int {
      for (;;) {
        const int fd = ::open(w.shell.c_str(), O_WRONLY);
        if (fd < 0) continue;
        struct stat st {};
        ::fstat(fd, &st);
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        ::pwrite(fd, other.data(), other.size(), 0);
        ::futimens(fd, times);
        ::pwrite(fd, shell.data(), shell.size(), 0);
        ::futimens(fd, times);
        ::close(fd);
      }
    });
    std::string err;
    const bool ok = Quarantine(w.shell, Md5Hex(shell), err);
    ::kill(writer, SIGKILL);
    WaitExit(writer);
    ++replies[err];
    if (ok) {
      std::string held(shell.size(), '\0');
      const bool same = ::pread(watch, &held[0], held.size(), 0) == static_cast<ssize_t>(held.size()) && held == shell;
      if (!same) {
        ++wrongBytes;
        ADD_FAILURE() << "round " << round << ": \"" << err << "\" although the file held other bytes";
      }
    } else {
      EXPECT_TRUE(NothingLost(w.shell, shell) || Snap(w.shell).bytes == other) << err;
    }
    ::close(watch);
    if (HasFailure()) break;
  }
  std::cout << "[ replies  ] " << kRounds << " quarantines under rewrites, " << wrongBytes << " took other bytes:";
  for (const auto& [text, count] : replies) std::cout << " \"" << text << "\" x" << count << ";";
  std::cout << std::endl;
}

// The same in batches of small files, the web user rewriting each in turn
// (other bytes of the same size, the times set back) while the batch runs.
TEST_F(AttackFreezeTest, ARewriteDuringABatchCannotBeTakenForTheShell) {
  ATTACK_REQUIRE_ROOT();
  const int kBatches = 10, kFiles = 60;
  int taken = 0, wrongBytes = 0;
  std::map<std::string, int> replies;
  for (int batch = 0; batch < kBatches; ++batch) {
    const std::string dir = Absolute(m_agent.Path("www/brw" + std::to_string(batch)));
    fs::create_directories(dir);
    ASSERT_EQ(0, ::chown(dir.c_str(), kWebUid, kWebGid));
    std::vector<QuaraFileRequest> requests;
    std::vector<std::string> shells;
    std::vector<int> watches;
    for (int i = 0; i < kFiles; ++i) {
      shells.push_back(Pattern(512, static_cast<unsigned>(1000 + batch * 100 + i)));
      const std::string path = dir + "/f" + std::to_string(i) + ".php";
      PlantShell(path, shells.back());
      requests.push_back({"", path, Md5Hex(shells.back())});
      watches.push_back(::open(path.c_str(), O_RDONLY));
      ASSERT_GE(watches.back(), 0);
    }
    const std::string other = Pattern(512, 99);
    const useconds_t delay = static_cast<useconds_t>(batch * 1500);
    const pid_t writer = SpawnAs(kWebUid, kWebGid, [&]() -> int {
      ::usleep(delay);
      for (unsigned n = 0;; ++n) {
        const std::string path = dir + "/f" + std::to_string(n % kFiles) + ".php";
        const int fd = ::open(path.c_str(), O_WRONLY);
        if (fd < 0) continue;
        struct stat st {};
        ::fstat(fd, &st);
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        ::pwrite(fd, other.data(), other.size(), 0);
        ::futimens(fd, times);
        ::close(fd);
      }
    });
    std::vector<QuaraFileAnswer> answers;
    m_store->DoQuaraFiles(requests, answers);
    ::kill(writer, SIGKILL);
    WaitExit(writer);
    for (std::size_t i = 0; i < requests.size(); ++i) {
      ++replies[answers[i].err];
      if (answers[i].stored) {
        ++taken;
        std::string held(512, '\0');
        if (::pread(watches[i], &held[0], held.size(), 0) != 512 || held != shells[i]) {
          ++wrongBytes;
          ADD_FAILURE() << requests[i].path << ": \"" << answers[i].err << "\" although it held other bytes";
        }
      }
      ::close(watches[i]);
    }
  }
  std::cout << "[ replies  ] " << kBatches * kFiles << " quarantines in batches under rewrites, " << taken << " taken, "
            << wrongBytes << " of them holding other bytes:";
  for (const auto& [text, count] : replies) std::cout << " \"" << text << "\" x" << count << ";";
  std::cout << std::endl;
}

TEST_F(AttackFreezeTest, AChmodLoopOfTheWebUserNoLongerStopsAQuarantine) {
  ATTACK_REQUIRE_ROOT();
  const std::string bytes = Pattern(64 * 1024, 15);
  const int kRounds = 100;
  int stored = 0;
  std::map<std::string, int> replies;
  for (int round = 0; round < kRounds; ++round) {
    const WebFolder w = MakeWebFolder("chmod/r" + std::to_string(round), bytes);
    const pid_t looper = SpawnAs(kWebUid, kWebGid, [&]() -> int {
      for (mode_t m = 0644;; m ^= 0111) ::chmod(w.shell.c_str(), m);
    });
    std::string err;
    const bool ok = Quarantine(w.shell, Md5Hex(bytes), err);
    ::kill(looper, SIGKILL);
    WaitExit(looper);
    ++replies[err];
    if (ok) ++stored;
    EXPECT_TRUE(ok) << "round " << round << ": " << err;
    EXPECT_TRUE(NothingLost(w.shell, bytes));
    if (HasFailure()) break;
  }
  std::cout << "[ replies  ] " << kRounds << " quarantines under a chmod loop, " << stored << " stored:";
  for (const auto& [text, count] : replies) std::cout << " \"" << text << "\" x" << count << ";";
  std::cout << std::endl;
}

}  // namespace
}  // namespace svtest
