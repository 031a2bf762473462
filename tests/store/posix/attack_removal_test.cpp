// The removal of a quarantined file's name against the web server's user
// and a full file system: no inode left for the holding folder, a changed
// file that cannot be put back whole, a removal killed half way, names too
// long for a spare name, an access list that would keep the shell usable.
#include <sys/mount.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <set>
#include <utility>

#include "platform/oru/env.h"
#include "store/posix/attack_support.h"
#include "store/store_fixture.h"
#include "support/forwarding_env.h"

namespace fs = std::filesystem;

namespace svtest {
namespace {

using namespace attack;

// A tmpfs of its own at `dir`, for a file system that fills up; unmounted
// when it goes.
class SmallFileSystem {
 public:
  SmallFileSystem(const std::string& dir, const std::string& options) : m_dir(dir) {
    fs::create_directories(dir);
    m_mounted = ::mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) == 0;
    if (!m_mounted) m_why = std::strerror(errno);
  }
  ~SmallFileSystem() {
    if (m_mounted) ::umount2(m_dir.c_str(), MNT_DETACH);
  }
  bool Mounted() const { return m_mounted; }
  const std::string& Why() const { return m_why; }
  // Takes every inode (`inodes`) or every byte left.
  void Fill(bool inodes) const {
    const std::string filler = m_dir + "/filler";
    fs::create_directories(filler);
    if (inodes) {
      for (int i = 0;; ++i) {
        const int fd = ::open((filler + "/" + std::to_string(i)).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (fd < 0) break;
        ::close(fd);
      }
      return;
    }
    const int fd = ::open((filler + "/bytes").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    const std::string block(4096, 'f');
    while (fd >= 0 && ::write(fd, block.data(), block.size()) > 0) {
    }
    if (fd >= 0) ::close(fd);
  }

 private:
  std::string m_dir, m_why;
  bool m_mounted = false;
};

#define REQUIRE_MOUNT(small)                                                                      \
  do {                                                                                            \
    if (!(small).Mounted()) GTEST_SKIP() << "cannot mount a small tmpfs here: " << (small).Why(); \
  } while (0)

class AttackRemovalTest : public StoreTest {
 protected:
  std::string WebFolder(const std::string& dir) {
    fs::create_directories(dir);
    EXPECT_EQ(0, ::chown(dir.c_str(), kWebUid, kWebGid));
    return Absolute(dir);
  }
  static void PlantShell(const std::string& path, const std::string& bytes) { EXPECT_TRUE(PlantWebFile(path, bytes)); }
  static bool WebUserCanRead(const std::string& path) {
    return RunAsWebUser([&] {
             const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW);
             if (fd < 0) return 1;
             ::close(fd);
             return 0;
           }) == 0;
  }
  std::vector<std::string> HoldingFolders(const std::string& dir) {
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(dir)) {
      if (e.path().filename().string().rfind(".sorvane-", 0) == 0) found.push_back(e.path().string());
    }
    return found;
  }
};

TEST_F(AttackRemovalTest, WithNoInodeForTheHoldingFolderTheShellStaysFrozenOnRecord) {
  ATTACK_REQUIRE_ROOT();
  SmallFileSystem small(m_agent.Path("www/small"), "size=1m,nr_inodes=64");
  REQUIRE_MOUNT(small);
  const std::string dir = WebFolder(m_agent.Path("www/small/site"));
  const std::string bytes = Pattern(20000, 21);
  const std::string path = dir + "/shell.php";
  PlantShell(path, bytes);
  small.Fill(true);
  ASSERT_NE(0, ::mkdir((dir + "/probe").c_str(), 0700)) << "inodes are left";

  std::string err;
  emResotrOptRetCode code = emRetFailed;
  const bool ok = Probe().DoQuaraFilePri(0, path, Md5Hex(bytes), err, code);
  EXPECT_TRUE(ok) << err;
  EXPECT_EQ(0u, err.find("quara ok, the name could not be removed (28|")) << err;
  EXPECT_NE(std::string::npos, err.find(", frozen")) << err;
  // Out of service at its name, and on record with a whole copy.
  const Entry e = Snap(path);
  ASSERT_TRUE(e.IsFile());
  EXPECT_EQ(0u, e.mode & 07777u);
  EXPECT_EQ(0u, e.uid);
  EXPECT_FALSE(WebUserCanRead(path));
  const std::vector<RawRecord> records = Records();
  ASSERT_EQ(1u, records.size());
  bool decoded = false;
  EXPECT_EQ(bytes, Decode(StoredPath(0, records[0].quarFile), decoded));
  EXPECT_TRUE(decoded);
  EXPECT_TRUE(HoldingFolders(dir).empty());
}

// Appends `more` to the file the store holds open, whatever its names.
bool AppendThrough(const oru::CFsHandle& file, const std::string& more) {
  const std::string self = "/proc/self/fd/" + std::to_string(file.native());
  const int fd = ::open(self.c_str(), O_WRONLY | O_APPEND);
  if (fd < 0) return false;
  const bool whole = ::write(fd, more.data(), more.size()) == static_cast<ssize_t>(more.size());
  ::close(fd);
  return whole;
}

// Writes to the file through the store's own handle once its name is gone,
// then fills its file system: the changed file cannot be put back whole.
class WriteThenFill final : public ForwardingEnv {
 public:
  WriteThenFill(oru::IEnv& inner, const SmallFileSystem& small) : ForwardingEnv(inner), m_small(small) {}
  bool done = false;
  int RemoveOpenedFile(const oru::CFsHandle& dir, const std::string& name, const oru::CFsHandle& file,
                       const oru::FsInfo& seen, oru::FsRemoval* removal = nullptr) override {
    const int rc = ForwardingEnv::RemoveOpenedFile(dir, name, file, seen, removal);
    if (rc == 0 && !done) {
      done = AppendThrough(file, std::string(8192, 'm'));
      m_small.Fill(false);
    }
    return rc;
  }

 private:
  const SmallFileSystem& m_small;
};

TEST_F(AttackRemovalTest, AChangedFileThatCannotGoBackWholeKeepsItsRecordAndCopy) {
  ATTACK_REQUIRE_ROOT();
  SmallFileSystem small(m_agent.Path("www/full"), "size=512k,nr_inodes=64");
  REQUIRE_MOUNT(small);
  const std::string dir = WebFolder(m_agent.Path("www/full/site"));
  const std::string bytes = Pattern(64 * 1024, 22);
  const std::string path = dir + "/shell.php";
  PlantShell(path, bytes);

  oru::IEnv& inner = oru::Env();
  WriteThenFill writer(inner, small);
  oru::SetEnvForTesting(&writer);
  std::string err;
  emResotrOptRetCode code = emRetSuccess;
  const bool ok = Probe().DoQuaraFilePri(0, path, Md5Hex(bytes), err, code);
  oru::SetEnvForTesting(&inner);
  ASSERT_TRUE(writer.done);

  EXPECT_FALSE(ok);
  EXPECT_EQ("file changed during quarantine and could not be put back whole; its quarantined copy is kept", err);
  // No part of the file is left at its path, and what was checked is kept.
  EXPECT_FALSE(Snap(path).exists);
  EXPECT_TRUE(NothingLost(path, bytes));
  EXPECT_EQ(1u, Records().size());
  EXPECT_EQ(1u, StoredNames(0).size());
}

// Writes to the file through the store's own handle once its name is gone,
// and plants another file at the name, as the web user would.
class WriteThenPlant final : public ForwardingEnv {
 public:
  explicit WriteThenPlant(oru::IEnv& inner) : ForwardingEnv(inner) {}
  bool done = false;
  int RemoveOpenedFile(const oru::CFsHandle& dir, const std::string& name, const oru::CFsHandle& file,
                       const oru::FsInfo& seen, oru::FsRemoval* removal = nullptr) override {
    const int rc = ForwardingEnv::RemoveOpenedFile(dir, name, file, seen, removal);
    if (rc == 0 && !done) {
      done = AppendThrough(file, "more");
      const int planted = ::openat(static_cast<int>(dir.native()), name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
      done = done && planted >= 0;
      if (planted >= 0) ::close(planted);
    }
    return rc;
  }
};

TEST_F(AttackRemovalTest, AChangedFileGoesBackBesideAFileAtItsNameHoweverLongTheName) {
  ATTACK_REQUIRE_ROOT();
  for (const std::size_t length : {9u, 250u, 255u}) {
    SCOPED_TRACE(length);
    const std::string dir = WebFolder(m_agent.Path("www/long" + std::to_string(length)));
    const std::string path = dir + "/" + std::string(length - 4, 'n') + ".php";
    const std::string bytes = Pattern(10000, 25);
    PlantShell(path, bytes);
    oru::IEnv& inner = oru::Env();
    WriteThenPlant writer(inner);
    oru::SetEnvForTesting(&writer);
    std::string err;
    emResotrOptRetCode code = emRetSuccess;
    const bool ok = Probe().DoQuaraFilePri(0, path, Md5Hex(bytes), err, code);
    oru::SetEnvForTesting(&inner);
    ASSERT_TRUE(writer.done);
    EXPECT_FALSE(ok);
    EXPECT_EQ("file changed during quarantine", err);
    // The planted file, and beside it the whole changed file with its own
    // owner and mode.
    std::vector<std::string> back;
    for (const auto& e : fs::directory_iterator(dir)) {
      if (e.path().string() != path) back.push_back(e.path().string());
    }
    EXPECT_EQ("", Snap(path).bytes);
    ASSERT_EQ(1u, back.size());
    EXPECT_LE(fs::path(back[0]).filename().string().size(), 255u);
    const Entry e = Snap(back[0]);
    EXPECT_EQ(bytes + "more", e.bytes);
    EXPECT_EQ(0755u, e.mode & 07777u);
    EXPECT_EQ(kWebUid, e.uid);
  }
}

// A removal killed once the file is in its holding folder: a child runs the
// quarantine and ends there, at the `killAt`-th removal; the removals
// before it are killed just as short, before their unlink, so that the
// folder holds each of their files. `previousVersion` holds the file as an
// earlier version did, under "held" in a folder of its own.
class KilledInRemoval final : public ForwardingEnv {
 public:
  KilledInRemoval(oru::IEnv& inner, bool previousVersion, int killAt = 1)
      : ForwardingEnv(inner), m_previousVersion(previousVersion), m_killAt(killAt) {}
  int RemoveOpenedFile(const oru::CFsHandle& dir, const std::string& name, const oru::CFsHandle&, const oru::FsInfo&,
                       oru::FsRemoval* removal = nullptr) override {
    const int d = static_cast<int>(dir.native());
    if (removal == nullptr) ::_exit(3);
    int hold = removal->hold != nullptr ? static_cast<int>(removal->hold->native()) : -1;
    if (hold < 0 && ::mkdirat(d, removal->holdName.c_str(), 0700) == 0) {
      hold = ::openat(d, removal->holdName.c_str(), O_RDONLY | O_DIRECTORY);
    }
    const std::string entry = m_previousVersion || removal->heldName.empty() ? "held" : removal->heldName;
    if (hold < 0 || ::renameat(d, name.c_str(), hold, entry.c_str()) != 0) ::_exit(4);
    if (++m_removals == m_killAt) ::_exit(0);
    return 0;
  }

 private:
  bool m_previousVersion;
  int m_killAt;
  int m_removals = 0;
};

TEST_F(AttackRemovalTest, AHoldingFolderLeftByAKillIsClearedAtStartUpAndInCleanup) {
  ATTACK_REQUIRE_ROOT();
  struct Case {
    const char* what;
    bool atStartUp;   // else housekeeping
    bool recordKept;  // else the file is not on record and goes back
    std::size_t nameLength;
    bool nameTaken;        // the web user planted a file at the name meanwhile
    bool previousVersion;  // held as "held", as an earlier version held it
  };
  const Case cases[] = {
      {"start-up, on record", true, true, 9, false, false},
      {"cleanup, on record", false, true, 9, false, false},
      {"start-up, not on record", true, false, 9, false, false},
      {"cleanup, not on record, a 250-byte name taken", false, false, 250, true, false},
      {"start-up, on record, held by an earlier version", true, true, 9, false, true},
      {"start-up, not on record, held by an earlier version, name taken", true, false, 9, true, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string dir = WebFolder(m_agent.Path("www/kill" + std::to_string(n++)));
    const std::string name = std::string(c.nameLength - 4, 'k') + ".php";
    const std::string path = dir + "/" + name;
    const std::string bytes = Pattern(30000, 23 + static_cast<unsigned>(n));
    PlantShell(path, bytes);

    Probe().Db().Close();
    const pid_t child = ::fork();
    if (child == 0) {
      oru::IEnv& inner = oru::Env();
      KilledInRemoval killed(inner, c.previousVersion);
      oru::SetEnvForTesting(&killed);
      std::string err;
      emResotrOptRetCode code = emRetSuccess;
      Probe().DoQuaraFilePri(0, path, Md5Hex(bytes), err, code);
      ::_exit(5);
    }
    ASSERT_EQ(0, WaitExit(child));
    const std::vector<std::string> left = HoldingFolders(dir);
    ASSERT_EQ(1u, left.size());
    EXPECT_FALSE(Snap(path).exists);
    ASSERT_TRUE(Probe().Db().Open(Probe().DbPath()));
    if (!c.recordKept) {
      ASSERT_TRUE(Probe().Db().DeleteLastRecordByPathMd5(path, Md5Hex(bytes)));
    }
    const std::string planted = "the web user's own file";
    if (c.nameTaken) {
      ASSERT_EQ(0, RunAsWebUser([&] {
                  std::ofstream(path) << planted;
                  return 0;
                }));
    }

    if (c.atStartUp) {
      ASSERT_TRUE(m_store->Init());
    } else {
      m_store->RunHousekeeping();
    }
    EXPECT_TRUE(HoldingFolders(dir).empty());
    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(dir)) files.push_back(e.path().string());
    if (c.recordKept) {
      EXPECT_TRUE(files.empty());
      EXPECT_TRUE(NothingLost(path, bytes));
      continue;
    }
    // Back beside the web user's file, or at its own name, as it was.
    const std::string back = c.nameTaken ? (files.size() == 2 ? (files[0] == path ? files[1] : files[0]) : "") : path;
    ASSERT_EQ(c.nameTaken ? 2u : 1u, files.size());
    EXPECT_LE(fs::path(back).filename().string().size(), 255u);
    const Entry e = Snap(back);
    EXPECT_EQ(bytes, e.bytes);
    EXPECT_EQ(0755u, e.mode & 07777u);
    EXPECT_EQ(kWebUid, e.uid);
    if (c.nameTaken) {
      EXPECT_EQ(planted, Snap(path).bytes);
    }
  }
}

// A batch of one folder's files killed while their shared holding folder
// holds several of them, the rest still at their names, frozen and on
// record: the next start takes each that is on record with a whole copy,
// and puts back each that is not, with its own owner and mode.
TEST_F(AttackRemovalTest, AKillWhileTheSharedHoldingFolderHoldsSeveralFilesLosesNone) {
  ATTACK_REQUIRE_ROOT();
  const std::string dir = WebFolder(m_agent.Path("www/group-kill"));
  const int n = 6, held = 3;
  const int unrecorded = 1;  // one of the held files, its record gone before the start
  std::vector<std::string> paths, bytes;
  std::vector<QuaraFileRequest> requests;
  for (int i = 0; i < n; ++i) {
    paths.push_back(dir + "/f" + std::to_string(i) + ".php");
    bytes.push_back(Pattern(5000 + 100 * static_cast<std::size_t>(i), 300u + static_cast<unsigned>(i)));
    PlantShell(paths.back(), bytes.back());
    requests.push_back({"", paths.back(), Md5Hex(bytes.back())});
  }
  Probe().Db().Close();
  const pid_t child = ::fork();
  if (child == 0) {
    oru::IEnv& inner = oru::Env();
    KilledInRemoval killed(inner, false, held);
    oru::SetEnvForTesting(&killed);
    std::vector<QuaraFileAnswer> answers;
    m_store->DoQuaraFiles(requests, answers);
    ::_exit(5);
  }
  ASSERT_EQ(0, WaitExit(child));
  const std::vector<std::string> left = HoldingFolders(dir);
  ASSERT_EQ(1u, left.size()) << "one holding folder for the folder's files";
  int inside = 0;
  for (const auto& e : fs::directory_iterator(left[0])) inside += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(held, inside);
  ASSERT_TRUE(Probe().Db().Open(Probe().DbPath()));
  ASSERT_TRUE(Probe().Db().DeleteLastRecordByPathMd5(paths[unrecorded], Md5Hex(bytes[unrecorded])));

  ASSERT_TRUE(m_store->Init());
  EXPECT_TRUE(HoldingFolders(dir).empty());
  for (int i = 0; i < n; ++i) {
    SCOPED_TRACE(paths[i]);
    const Entry e = Snap(paths[i]);
    if (i == unrecorded) {
      EXPECT_EQ(bytes[i], e.bytes);
      EXPECT_EQ(0755u, e.mode & 07777u);
      EXPECT_EQ(kWebUid, e.uid);
    } else {
      EXPECT_FALSE(e.exists);
      EXPECT_TRUE(NothingLost(paths[i], bytes[i]));
    }
  }
  std::vector<CSorvaneDatabase::HoldingNote> notes;
  ASSERT_TRUE(Probe().Db().GetHoldingNotes(notes));
  EXPECT_TRUE(notes.empty());
}

// The folder's owner acts as the second removal of a group from its folder
// begins.
class BetweenRemovals final : public ForwardingEnv {
 public:
  BetweenRemovals(oru::IEnv& inner, std::function<void(const oru::FsRemoval&)> act)
      : ForwardingEnv(inner), m_act(std::move(act)) {}
  int RemoveOpenedFile(const oru::CFsHandle& dir, const std::string& name, const oru::CFsHandle& file,
                       const oru::FsInfo& seen, oru::FsRemoval* removal = nullptr) override {
    if (++m_calls == 2 && removal != nullptr) m_act(*removal);
    return ForwardingEnv::RemoveOpenedFile(dir, name, file, seen, removal);
  }

 private:
  std::function<void(const oru::FsRemoval&)> m_act;
  int m_calls = 0;
};

// Between two removals through the shared holding folder the web user
// swaps the next file for one of its own, or moves the holding folder away
// and plants a link to a folder of its own at its name: only the files
// checked go, the other stays at its name, and nothing is moved to,
// removed from or made anywhere but the files' folder.
TEST_F(AttackRemovalTest, BetweenTwoRemovalsOfAGroupOnlyTheCheckedFilesGo) {
  ATTACK_REQUIRE_ROOT();
  for (const bool link : {false, true}) {
    SCOPED_TRACE(link ? "a link at the holding folder's name" : "a file swapped");
    const std::string tag = link ? "link" : "swap";
    const std::string dir = WebFolder(m_agent.Path("www/between-" + tag));
    const std::string elsewhere = WebFolder(m_agent.Path("www/elsewhere-" + tag));
    PlantShell(elsewhere + "/keep.txt", "the web user's own");
    const int n = 4, swapped = 1;
    std::vector<std::string> paths, bytes;
    std::vector<QuaraFileRequest> requests;
    for (int i = 0; i < n; ++i) {
      paths.push_back(dir + "/f" + std::to_string(i) + ".php");
      bytes.push_back(Pattern(4000 + 10 * static_cast<std::size_t>(i), 400u + static_cast<unsigned>(i) + link * 10u));
      PlantShell(paths.back(), bytes.back());
      requests.push_back({"", paths.back(), Md5Hex(bytes.back())});
    }
    const auto outside = SnapTree(elsewhere);
    const std::string planted = "the web user's file in place of f1";
    std::string holdName;
    oru::IEnv& inner = oru::Env();
    BetweenRemovals between(inner, [&](const oru::FsRemoval& removal) {
      holdName = removal.holdName;
      EXPECT_EQ(0, RunAsWebUser([&] {
                  if (link) {
                    const std::string hold = dir + "/" + removal.holdName;
                    if (::rename(hold.c_str(), (dir + "/moved").c_str()) != 0) return 1;
                    return ::symlink(elsewhere.c_str(), hold.c_str()) == 0 ? 0 : 2;
                  }
                  if (::rename(paths[swapped].c_str(), (dir + "/f1.orig").c_str()) != 0) return 1;
                  std::ofstream(paths[swapped]) << planted;
                  return 0;
                }));
    });
    oru::SetEnvForTesting(&between);
    std::vector<QuaraFileAnswer> answers;
    m_store->DoQuaraFiles(requests, answers);
    oru::SetEnvForTesting(&inner);
    ASSERT_EQ(static_cast<std::size_t>(n), answers.size());
    ASSERT_FALSE(holdName.empty());

    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    for (int i = 0; i < n; ++i) {
      SCOPED_TRACE(paths[i]);
      if (!link && i == swapped) {
        EXPECT_FALSE(answers[i].stored);
        EXPECT_EQ("file changed during quarantine", answers[i].err);
        EXPECT_EQ(planted, Snap(paths[i]).bytes);
        // The file checked is where the web user put it, its own again.
        const Entry original = Snap(dir + "/f1.orig");
        EXPECT_EQ(bytes[i], original.bytes);
        EXPECT_EQ(0755u, original.mode & 07777u);
        EXPECT_EQ(kWebUid, original.uid);
        for (const RawRecord& r : Records()) EXPECT_NE(paths[i], r.srcpath);
        continue;
      }
      EXPECT_TRUE(answers[i].stored) << answers[i].err;
      EXPECT_FALSE(Snap(paths[i]).exists);
      EXPECT_TRUE(NothingLost(paths[i], bytes[i]));
    }
    if (link) {
      // The moved holding folder is left empty; the link is the web user's.
      EXPECT_EQ((std::set<std::string>{"moved", holdName}), names);
      EXPECT_TRUE(fs::is_empty(dir + "/moved"));
      EXPECT_EQ(elsewhere, Snap(dir + "/" + holdName).target);
    } else {
      EXPECT_EQ((std::set<std::string>{"f1.php", "f1.orig"}), names);
    }
    EXPECT_TRUE(TreeChanges(outside, SnapTree(elsewhere), nullptr).empty());
    // A start finds nothing of the agent's left to clear, and touches nothing.
    ASSERT_TRUE(m_store->Init());
    std::vector<CSorvaneDatabase::HoldingNote> notes;
    ASSERT_TRUE(Probe().Db().GetHoldingNotes(notes));
    EXPECT_TRUE(notes.empty());
    std::set<std::string> after;
    for (const auto& e : fs::directory_iterator(dir)) after.insert(e.path().filename().string());
    EXPECT_EQ(names, after);
    EXPECT_TRUE(TreeChanges(outside, SnapTree(elsewhere), nullptr).empty());
  }
}

// A named entry of an access list gives the web user the file at every
// name; the freeze takes that too.
TEST_F(AttackRemovalTest, AnAccessListEntryDoesNotKeepAnotherNameUsable) {
  ATTACK_REQUIRE_ROOT();
  const std::string dir = WebFolder(m_agent.Path("www/acl"));
  const std::string bytes = Pattern(3000, 24);
  const std::string path = dir + "/shell.php";
  const std::string other = dir + "/other.php";
  WriteFileBytes(path, bytes);
  ASSERT_EQ(0, ::chmod(path.c_str(), 0640));
  const std::string setfacl = "setfacl -m u:65534:rwx '" + path + "'";
  if (std::system(setfacl.c_str()) != 0) GTEST_SKIP() << "no access lists here";
  ASSERT_EQ(0, ::link(path.c_str(), other.c_str()));
  ASSERT_TRUE(WebUserCanRead(other));

  std::string err;
  ASSERT_TRUE(m_store->DoQuaraFile("", path, Md5Hex(bytes), err)) << err;
  EXPECT_EQ("quara ok, 1 other name remains, frozen", err);
  EXPECT_FALSE(WebUserCanRead(other));
  EXPECT_EQ(0, RunAsWebUser([&] { return ::open(other.c_str(), O_WRONLY) < 0 ? 0 : 1; }));
  // The record keeps the list, which a restore gives back.
  ASSERT_EQ(1u, Records().size());
  EXPECT_NE(std::string::npos, Records()[0].permission.find("acl=")) << Records()[0].permission;
}

}  // namespace
}  // namespace svtest
