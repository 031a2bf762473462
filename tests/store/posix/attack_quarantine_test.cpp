// Quarantine against the web server's user, who owns the folder the file is
// in: what it plants at the name instead of a file, hard links, and races
// (swapping names, appending) while the store works.
#include <sys/socket.h>
#include <sys/sysmacros.h>
#include <sys/un.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <iostream>
#include <map>
#include <memory>
#include <set>

#include "store/posix/attack_support.h"
#include "store/store_fixture.h"

namespace fs = std::filesystem;

namespace svtest {
namespace {

using namespace attack;

struct QuaraReply {
  bool finished = false;
  bool ok = false;
  emResotrOptRetCode code = emRetSuccess;
  std::string err;
};

// Runs a quarantine on another thread and gives it `limit`; when it is
// still busy, `unblock` is called (it opens what the store waits for) and
// it gets `limit` once more. A call that never ends is left behind rather
// than hanging the suite.
QuaraReply QuarantineWithin(CSorvanePrivateProbe probe, int kind, const std::string& path, const std::string& md5,
                            std::chrono::seconds limit, const std::function<void()>& unblock) {
  auto run = [probe, kind, path, md5]() mutable {
    QuaraReply r;
    r.ok = probe.DoQuaraFilePri(kind, path, md5, r.err, r.code);
    r.finished = true;
    return r;
  };
  std::future<QuaraReply> f = std::async(std::launch::async, run);
  if (f.wait_for(limit) != std::future_status::ready) {
    ADD_FAILURE() << "the quarantine of " << path << " blocked for " << limit.count() << " s";
    if (unblock) unblock();
    if (f.wait_for(limit) != std::future_status::ready) {
      new std::future<QuaraReply>(std::move(f));  // left running: its destructor would wait forever
      return QuaraReply{};
    }
  }
  return f.get();
}

// What the web user can put at a name instead of a regular file.
enum class Target { LinkToFile, RootLinkToFile, Fifo, Directory, DeviceNode, Socket };

const char* TargetName(Target t) {
  switch (t) {
    case Target::LinkToFile:
      return "LinkToFile";
    case Target::RootLinkToFile:
      return "RootLinkToFile";
    case Target::Fifo:
      return "Fifo";
    case Target::Directory:
      return "Directory";
    case Target::DeviceNode:
      return "DeviceNode";
    case Target::Socket:
      return "Socket";
  }
  return "?";
}
std::ostream& operator<<(std::ostream& os, Target t) { return os << TargetName(t); }

class AttackQuarantineTargetTest : public StoreTest, public ::testing::WithParamInterface<std::tuple<Target, int>> {};

TEST_P(AttackQuarantineTargetTest, AnythingButARegularFileIsNotFoundAndNothingChanges) {
  ATTACK_REQUIRE_ROOT();
  const Target target = std::get<0>(GetParam());
  const int kind = std::get<1>(GetParam());

  // A root-owned file the web user would like copied out or deleted.
  const std::string secretDir = m_agent.Path("secret");
  fs::create_directories(secretDir);
  const std::string decoyBytes = Pattern(3000, 77);
  const std::string decoy = secretDir + "/decoy.php";
  WriteFileBytes(decoy, decoyBytes);
  ASSERT_EQ(0, ::chmod(decoy.c_str(), 0440));

  const std::string dir = m_agent.Path("www/q");
  fs::create_directories(dir);
  ASSERT_EQ(0, ::chown(dir.c_str(), kWebUid, kWebGid));
  const std::string path = Absolute(dir + "/target.php");

  std::string md5 = Md5Hex("");  // what a reader of an empty stream would see
  std::function<void()> unblock;
  switch (target) {
    case Target::LinkToFile:
      md5 = Md5Hex(decoyBytes);  // the content behind the link is what was asked for
      ASSERT_EQ(0, RunAsWebUser([&] { return Errno(::symlink(decoy.c_str(), path.c_str())); }));
      break;
    case Target::RootLinkToFile:  // a final link is not followed whoever made it
      md5 = Md5Hex(decoyBytes);
      ASSERT_EQ(0, ::symlink(decoy.c_str(), path.c_str()));
      break;
    case Target::Fifo:
      ASSERT_EQ(0, RunAsWebUser([&] { return Errno(::mkfifo(path.c_str(), 0666)); }));
      // A store stuck opening or reading it gets a writer that closes at once.
      unblock = [path] {
        const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) ::close(fd);
      };
      break;
    case Target::Directory:
      ASSERT_EQ(0, RunAsWebUser([&] {
                  if (::mkdir(path.c_str(), 0755) != 0) return Errno(-1);
                  const int fd = ::open((path + "/inner.php").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
                  if (fd < 0) return Errno(-1);
                  ::close(fd);
                  return 0;
                }));
      break;
    case Target::DeviceNode:
      // The null device: it reads as empty, which matches the checksum asked for.
      if (::mknod(path.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) != 0) {
        GTEST_SKIP() << "cannot make a device node here: " << std::strerror(errno);
      }
      break;
    case Target::Socket:
      ASSERT_EQ(0, RunAsWebUser([&] {
                  sockaddr_un addr{};
                  addr.sun_family = AF_UNIX;
                  if (path.size() >= sizeof addr.sun_path) return 90;
                  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
                  const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
                  if (s < 0 || ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return Errno(-1);
                  ::close(s);
                  return 0;
                }));
      break;
  }

  const auto before = SnapTree(m_agent.Root(), {m_agent.AgentDir()});
  const QuaraReply reply = QuarantineWithin(Probe(), kind, path, md5, std::chrono::seconds(10), unblock);
  ASSERT_TRUE(reply.finished);
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(emRetFileNotFound, reply.code);
  EXPECT_EQ("file not found", reply.err);

  std::string changes;
  EXPECT_TRUE(TreeChanges(before, SnapTree(m_agent.Root(), {m_agent.AgentDir()}), &changes).empty())
      << "changed outside the store:\n"
      << changes;
  EXPECT_EQ(decoyBytes, ReadFileBytes(decoy));
  EXPECT_TRUE(Records().empty());
  EXPECT_TRUE(StoredNames(0).empty());
  EXPECT_TRUE(StoredNames(1).empty());
}

INSTANTIATE_TEST_SUITE_P(Attack, AttackQuarantineTargetTest,
                         ::testing::Combine(::testing::Values(Target::LinkToFile, Target::RootLinkToFile, Target::Fifo,
                                                              Target::Directory, Target::DeviceNode, Target::Socket),
                                            ::testing::Values(0, 1)),
                         [](const ::testing::TestParamInfo<std::tuple<Target, int>>& p) {
                           return std::string(TargetName(std::get<0>(p.param))) + "_kind" +
                                  std::to_string(std::get<1>(p.param));
                         });

using AttackQuarantineTest = StoreTest;

TEST_F(AttackQuarantineTest, AFileWithOtherHardLinksLosesOnlyTheGivenName) {
  const std::string bytes = Pattern(5000, 91);
  const std::string path = MakeFile("h/shell.php", bytes);
  const std::string sibling = Absolute(m_agent.Path("www/h/keep.php"));
  const std::string elsewhere = Absolute(m_agent.Path("www/other/keep.php"));
  fs::create_directories(fs::path(elsewhere).parent_path());
  ASSERT_EQ(0, ::link(path.c_str(), sibling.c_str()));
  ASSERT_EQ(0, ::link(path.c_str(), elsewhere.c_str()));

  std::string err;
  ASSERT_TRUE(m_store->DoQuaraFile("", path, Md5Hex(bytes), err)) << err;
  EXPECT_EQ("quara ok, 2 other names remain, frozen", err);
  EXPECT_FALSE(Snap(path).exists);
  for (const std::string& other : {sibling, elsewhere}) {
    SCOPED_TRACE(other);
    const Entry e = Snap(other);
    EXPECT_TRUE(e.IsFile());
    EXPECT_EQ(bytes, e.bytes);
    EXPECT_EQ(2u, e.links);
  }
  const std::vector<RawRecord> records = Records();
  ASSERT_EQ(1u, records.size());
  EXPECT_EQ(path, records[0].srcpath);
  bool ok = false;
  EXPECT_EQ(bytes, Decode(StoredPath(0, records[0].quarFile), ok));
  EXPECT_TRUE(ok);
}

// Between two files of one batch the web user renames their folder and
// puts a link in its place, to a folder where a file of the same name and
// bytes is one it must not lose. The batch goes on in the folder its walk
// held: the second file is taken from there, or not found there, and the
// file behind the link is never touched.
TEST_F(AttackQuarantineTest, AFolderSwappedForALinkDuringABatchLeadsTheBatchNowhere) {
  struct Case {
    const char* what;
    bool heldKeepsIt;  // the renamed folder still holds the second file
  };
  const Case cases[] = {{"the held folder still has the file", true}, {"the held folder lost the file", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string tag = c.heldKeepsIt ? "kept" : "lost";
    const std::string first = Pattern(4096, 11), second = Pattern(4096, 12);
    const std::string a = MakeFile("swap" + tag + "/site/a.php", first);
    const std::string b = MakeFile("swap" + tag + "/site/b.php", second);
    const std::string site = fs::path(a).parent_path().string();
    const std::string moved = site + ".moved";
    const std::string victim = Absolute(m_agent.Path("other" + tag + "/site/b.php"));
    fs::create_directories(fs::path(victim).parent_path());
    WriteFileBytes(victim, second);
    const std::string victimDir = fs::path(victim).parent_path().string();

    oru::IEnv& inner = oru::Env();
    SwapAfterOpen swap(inner, "a.php", [&] {
      ASSERT_EQ(0, ::rename(site.c_str(), moved.c_str()));
      ASSERT_EQ(0, ::symlink(victimDir.c_str(), site.c_str()));
      if (!c.heldKeepsIt) {
        ASSERT_EQ(0, ::unlink((moved + "/b.php").c_str()));
      }
    });
    oru::SetEnvForTesting(&swap);
    std::vector<QuaraFileAnswer> answers;
    m_store->DoQuaraFiles({{"", a, Md5Hex(first)}, {"", b, Md5Hex(second)}}, answers);
    oru::SetEnvForTesting(&inner);

    ASSERT_EQ(2u, answers.size());
    EXPECT_TRUE(answers[0].stored) << answers[0].err;
    EXPECT_FALSE(Snap(moved + "/a.php").exists);
    // The file behind the link stays as it was, with its one name.
    const Entry left = Snap(victim);
    EXPECT_TRUE(left.IsFile());
    EXPECT_TRUE(left.bytes == second) << victim << " was changed";
    EXPECT_EQ(1u, left.links);
    if (c.heldKeepsIt) {
      EXPECT_TRUE(answers[1].stored) << answers[1].err;
      EXPECT_FALSE(Snap(moved + "/b.php").exists);
      EXPECT_TRUE(NothingLost(b, second));
    } else {
      EXPECT_FALSE(answers[1].stored);
      EXPECT_EQ("file not found", answers[1].err);
    }
    int records = 0;
    for (const RawRecord& r : Records()) records += r.srcpath == b ? 1 : 0;
    EXPECT_EQ(c.heldKeepsIt ? 1 : 0, records);
  }
}

TEST_F(AttackQuarantineTest, AFileBelowAPathLongerThanPathMaxIsQuarantinedAndRestored) {
  const std::string base = Absolute(m_agent.Path("www"));
  fs::create_directories(base);
  const std::string path = DeepPath(base, 5000, "shell.php");
  ASSERT_EQ(5000u, path.size());
  DeepTreeGuard guard(base, Components(path)[Components(base).size()]);
  const std::string bytes = Pattern(30000, 92);
  ASSERT_TRUE(WriteDeep(path, bytes, 0640));

  std::string err;
  ASSERT_TRUE(m_store->DoQuaraFile("", path, Md5Hex(bytes), err)) << err;
  EXPECT_EQ("quara ok", err);
  EXPECT_FALSE(SnapDeep(path).exists);
  const std::vector<RawRecord> records = Records();
  ASSERT_EQ(1u, records.size());
  EXPECT_EQ(path, records[0].srcpath);
  bool ok = false;
  EXPECT_EQ(bytes, Decode(StoredPath(0, records[0].quarFile), ok));
  EXPECT_TRUE(ok);

  ASSERT_EQ(emRetSuccess, m_store->DoRestoreFile("", path, Md5Hex(bytes), err)) << err;
  const Entry back = SnapDeep(path);
  EXPECT_TRUE(back.IsFile());
  EXPECT_EQ(bytes, back.bytes);
  EXPECT_EQ(0640u, back.mode & 07777u);
  EXPECT_TRUE(Records().empty());
}

// --- Races. The web user owns the folder and works in a child of its own.

enum class Swap { Exchange, ThreeRenames };
std::ostream& operator<<(std::ostream& os, Swap s) { return os << (s == Swap::Exchange ? "Exchange" : "ThreeRenames"); }

class AttackQuarantineSwapRaceTest : public StoreTest, public ::testing::WithParamInterface<Swap> {};

// Two files change places at the name while the store quarantines it: the
// shell (the checksum asked for, 0644) and another file (0755).
TEST_P(AttackQuarantineSwapRaceTest, WhatIsStoredIsTheShellWithItsOwnPermissionsAndNothingIsLost) {
  ATTACK_REQUIRE_ROOT();
  const std::string shell = Pattern(128 * 1024, 501);
  const std::string other = Pattern(96 * 1024, 502);
  const std::string md5 = Md5Hex(shell);
  const int kAttempts = 240;
  const int kPerRound = 12;

  int attempts = 0;
  int stored = 0;
  std::map<std::string, int> replies;
  for (int round = 0; attempts < kAttempts; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string dir = Absolute(m_agent.Path("www/race/r" + std::to_string(round)));
    fs::create_directories(dir);
    ASSERT_EQ(0, ::chown(dir.c_str(), kWebUid, kWebGid));
    const std::string path = dir + "/shell.php";
    const std::string otherPath = dir + "/other.php";
    WriteFileBytes(path, shell);
    WriteFileBytes(otherPath, other);
    ASSERT_EQ(0, ::chmod(path.c_str(), 0644));
    ASSERT_EQ(0, ::chmod(otherPath.c_str(), 0755));
    ASSERT_EQ(0, ::chown(path.c_str(), kWebUid, kWebGid));
    ASSERT_EQ(0, ::chown(otherPath.c_str(), kWebUid, kWebGid));

    const Swap swap = GetParam();
    // Rounds alternate between swapping flat out and pausing between
    // swaps, so that some quarantines fall between two swaps.
    const useconds_t pause = static_cast<useconds_t>((round % 4) * 700);
    const pid_t swapper = SpawnAs(kWebUid, kWebGid, [&] {
      const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
      if (dfd < 0) return 2;
      for (;;) {
        if (swap == Swap::Exchange) {
          ::renameat2(dfd, "shell.php", dfd, "other.php", RENAME_EXCHANGE);
        } else {
          ::renameat(dfd, "shell.php", dfd, "swap.tmp");
          ::renameat(dfd, "other.php", dfd, "shell.php");
          ::renameat(dfd, "swap.tmp", dfd, "other.php");
        }
        if (pause != 0) ::usleep(pause);
      }
    });
    ASSERT_GT(swapper, 0);

    bool roundStored = false;
    for (int i = 0; i < kPerRound && !roundStored; ++i, ++attempts) {
      const std::size_t recordsBefore = Records().size();
      const std::size_t copiesBefore = StoredNames(0).size();
      std::string err;
      emResotrOptRetCode code = emRetSuccess;
      const bool ok = Probe().DoQuaraFilePri(0, path, md5, err, code);
      ++replies[err];
      if (ok) {
        roundStored = true;
        ++stored;
        EXPECT_EQ(recordsBefore + 1, Records().size()) << err;
        EXPECT_EQ(copiesBefore + 1, StoredNames(0).size()) << err;
      } else {
        EXPECT_EQ(recordsBefore, Records().size()) << err;
        EXPECT_EQ(copiesBefore, StoredNames(0).size()) << err;
      }
    }
    ::kill(swapper, SIGKILL);
    WaitExit(swapper);

    // The folder holds the other file and, unless it was stored, the shell,
    // each with its own mode.
    std::multiset<std::string> inFolder;
    for (const auto& entry : fs::directory_iterator(dir)) {
      const Entry e = Snap(entry.path().string());
      EXPECT_TRUE(e.IsFile()) << entry.path() << " " << e;
      if (e.bytes == shell) {
        EXPECT_EQ(0644u, e.mode & 07777u) << entry.path();
      }
      if (e.bytes == other) {
        EXPECT_EQ(0755u, e.mode & 07777u) << entry.path();
      }
      inFolder.insert(e.bytes);
    }
    const std::multiset<std::string> expected =
        roundStored ? std::multiset<std::string>{other} : std::multiset<std::string>{shell, other};
    EXPECT_TRUE(inFolder == expected) << "the folder holds " << inFolder.size() << " files, " << inFolder.count(shell)
                                      << " of them the shell and " << inFolder.count(other)
                                      << " the other file; stored: " << roundStored;

    int roundRecords = 0;
    for (const RawRecord& r : Records()) {
      if (r.srcpath != path) continue;
      ++roundRecords;
      bool ok = false;
      const std::string bytes = Decode(StoredPath(0, r.quarFile), ok);
      EXPECT_TRUE(ok);
      EXPECT_EQ(Md5Hex(bytes), r.checksum);
      EXPECT_EQ(md5, r.checksum);
      EXPECT_TRUE(bytes == shell) << "the stored copy holds " << bytes.size() << " bytes, not the shell";
      EXPECT_EQ(0u, r.permission.rfind("posix:mode=0644;uid=65534;gid=65534", 0)) << r.permission;
    }
    EXPECT_EQ(roundStored ? 1 : 0, roundRecords);
    if (HasFailure()) break;
  }

  // No stored copy without its record.
  std::multiset<std::string> recorded, copies;
  for (const RawRecord& r : Records()) recorded.insert(r.quarFile);
  for (const std::string& n : StoredNames(0)) copies.insert(n);
  EXPECT_TRUE(recorded == copies) << recorded.size() << " records, " << copies.size() << " stored copies";

  std::cout << "[ replies  ] " << attempts << " quarantines, " << stored << " stored:";
  for (const auto& [text, count] : replies) std::cout << " \"" << text << "\" x" << count << ";";
  std::cout << std::endl;
}

INSTANTIATE_TEST_SUITE_P(Attack, AttackQuarantineSwapRaceTest, ::testing::Values(Swap::Exchange, Swap::ThreeRenames),
                         [](const ::testing::TestParamInfo<Swap>& p) {
                           return std::string(p.param == Swap::Exchange ? "Exchange" : "ThreeRenames");
                         });

// A writer appends to the file while it is quarantined. It stops once its
// descriptor shows that the file has no name left, and reports how many
// bytes it had written in all and how many it had seen on disk with the
// name still there (those were in the file when its name was removed).
TEST_F(AttackQuarantineTest, AnAppendingWriterLosesNoByte) {
  ATTACK_REQUIRE_ROOT();
  const std::size_t head = 256 * 1024;
  const std::size_t chunk = 4096;
  const std::size_t maxAppend = 8 * 1024 * 1024;
  const std::string stream = Pattern(head + maxAppend + chunk, 601);
  const std::string initial = stream.substr(0, head);
  const std::string md5 = Md5Hex(initial);
  const std::string dir = Absolute(m_agent.Path("www/grow"));
  fs::create_directories(dir);
  ASSERT_EQ(0, ::chown(dir.c_str(), kWebUid, kWebGid));

  std::map<std::string, int> replies;
  for (int i = 0; i < 40; ++i) {
    SCOPED_TRACE("iteration " + std::to_string(i));
    const std::string path = dir + "/g" + std::to_string(i) + ".php";
    WriteFileBytes(path, initial);
    ASSERT_EQ(0, ::chown(path.c_str(), kWebUid, kWebGid));
    ASSERT_EQ(0, ::chmod(path.c_str(), 0644));
    const useconds_t delay = static_cast<useconds_t>((i * 397) % 3000);

    int go[2], stop[2], report[2], ready[2];
    ASSERT_EQ(0, ::pipe(go));
    ASSERT_EQ(0, ::pipe(stop));
    ASSERT_EQ(0, ::pipe(report));
    ASSERT_EQ(0, ::pipe(ready));
    const pid_t writer = SpawnAs(kWebUid, kWebGid, [&] {
      const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
      if (fd < 0) return 2;
      char c = 0;
      // Open before the store begins: once it has frozen the file, no
      // new writer gets in.
      if (::write(ready[1], "r", 1) != 1) return 5;
      if (::read(go[0], &c, 1) != 1) return 3;
      ::fcntl(stop[0], F_SETFL, O_NONBLOCK);
      ::usleep(delay);
      std::uint64_t total = head, proven = head;
      while (total < head + maxAppend) {
        const ssize_t n = ::write(fd, stream.data() + total, chunk);
        if (n <= 0) break;
        total += static_cast<std::uint64_t>(n);
        struct stat st {};
        if (::fstat(fd, &st) != 0 || st.st_nlink == 0) break;
        proven = total;
        if (::read(stop[0], &c, 1) == 1) break;
      }
      const std::uint64_t out[2] = {proven, total};
      return ::write(report[1], out, sizeof out) == static_cast<ssize_t>(sizeof out) ? 0 : 4;
    });
    ASSERT_GT(writer, 0);
    char opened = 0;
    ASSERT_EQ(1, ::read(ready[0], &opened, 1));

    const std::size_t recordsBefore = Records().size();
    const std::size_t copiesBefore = StoredNames(0).size();
    ASSERT_EQ(1, ::write(go[1], "g", 1));
    std::string err;
    emResotrOptRetCode code = emRetSuccess;
    const bool ok = Probe().DoQuaraFilePri(0, path, md5, err, code);
    ASSERT_EQ(1, ::write(stop[1], "s", 1));
    const int status = WaitExit(writer);
    std::uint64_t counts[2] = {0, 0};
    const ssize_t got = ::read(report[0], counts, sizeof counts);
    for (int* p : {go, stop, report, ready}) {
      ::close(p[0]);
      ::close(p[1]);
    }
    ASSERT_EQ(0, status);
    ASSERT_EQ(static_cast<ssize_t>(sizeof counts), got);
    const std::uint64_t proven = counts[0], total = counts[1];
    ++replies[err];

    const Entry now = Snap(path);
    if (ok) {
      EXPECT_EQ("quara ok", err);
      EXPECT_EQ(head, proven) << "the name was removed while the file held " << proven
                              << " bytes; the copy can hold only the " << head << " asked for";
      EXPECT_FALSE(now.exists);
      const std::vector<RawRecord> records = Records();
      ASSERT_EQ(recordsBefore + 1, records.size());
      const RawRecord& r = records.back();
      EXPECT_EQ(path, r.srcpath);
      EXPECT_EQ(md5, r.checksum);
      bool decoded = false;
      EXPECT_TRUE(Decode(StoredPath(0, r.quarFile), decoded) == initial) << "the copy is not the file asked for";
      EXPECT_TRUE(decoded);
    } else {
      // Refused: the file is at its name with every byte ever written. A
      // writer that holds it open keeps the store from taking it.
      const bool writing = err.rfind("file is open for writing by another process: ", 0) == 0;
      EXPECT_TRUE(err == "md5 not match" || err == "file changed during quarantine" || writing) << err;
      EXPECT_EQ(err == "md5 not match" ? emRetMd5NotMatch : emRetFailed, code) << err;
      EXPECT_TRUE(now.IsFile()) << now;
      EXPECT_EQ(total, static_cast<std::uint64_t>(now.bytes.size()));
      EXPECT_TRUE(now.bytes == stream.substr(0, static_cast<std::size_t>(total)))
          << "the file holds " << now.bytes.size() << " bytes, not the " << total << " written";
      EXPECT_EQ(recordsBefore, Records().size());
      EXPECT_EQ(copiesBefore, StoredNames(0).size());
    }
    if (HasFailure()) break;
  }
  std::cout << "[ replies  ]";
  for (const auto& [text, count] : replies) std::cout << " \"" << text << "\" x" << count << ";";
  std::cout << std::endl;
}

}  // namespace
}  // namespace svtest
