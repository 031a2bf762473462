// A quarantine killed after it froze the file and before its record: the
// next start, or housekeeping, gives the file its own owner and mode again,
// and never to a file swapped in at its name since.
#include <fstream>

#include "platform/oru/env.h"
#include "store/posix/attack_support.h"
#include "store/store_fixture.h"
#include "support/forwarding_env.h"

namespace fs = std::filesystem;

namespace svtest {
namespace {

using namespace attack;

// Where the child ends: right after its `stopAt`-th freeze, or just
// before its `stopAt`-th removal of a source (its record committed).
enum class KillAt { AfterFreeze, BeforeRemoval };

class KilledAt final : public ForwardingEnv {
 public:
  KilledAt(oru::IEnv& inner, KillAt at, int stopAt) : ForwardingEnv(inner), m_at(at), m_stopAt(stopAt) {}
  int FreezeOpenedFile(const oru::CFsHandle& file) override {
    const int frozen = ForwardingEnv::FreezeOpenedFile(file);
    if (m_at == KillAt::AfterFreeze && ++m_seen == m_stopAt) ::_exit(frozen == 0 ? 0 : 3);
    return frozen;
  }
  int RemoveOpenedFile(const oru::CFsHandle& dir, const std::string& name, const oru::CFsHandle& file,
                       const oru::FsInfo& seen, oru::FsRemoval* removal) override {
    if (m_at == KillAt::BeforeRemoval && ++m_seen == m_stopAt) ::_exit(0);
    return ForwardingEnv::RemoveOpenedFile(dir, name, file, seen, removal);
  }

 private:
  KillAt m_at;
  int m_stopAt;
  int m_seen = 0;
};

class AttackKillFreezeTest : public StoreTest {
 protected:
  std::string WebFolder(const std::string& dir) {
    fs::create_directories(dir);
    EXPECT_EQ(0, ::chown(dir.c_str(), kWebUid, kWebGid));
    return Absolute(dir);
  }
  // Runs the quarantine of `paths` (one at a time, or as one batch) in a
  // child that is killed after the `stopAt`-th freeze.
  void QuarantineKilled(const std::vector<std::string>& paths, const std::vector<std::string>& bytes, bool batch,
                        int stopAt, KillAt at = KillAt::AfterFreeze) {
    Probe().Db().Close();
    const pid_t child = ::fork();
    if (child == 0) {
      oru::IEnv& inner = oru::Env();
      KilledAt killed(inner, at, stopAt);
      oru::SetEnvForTesting(&killed);
      if (batch) {
        std::vector<QuaraFileRequest> requests;
        for (std::size_t i = 0; i < paths.size(); ++i) requests.push_back({"", paths[i], Md5Hex(bytes[i])});
        std::vector<QuaraFileAnswer> answers;
        m_store->DoQuaraFiles(requests, answers);
      } else {
        for (std::size_t i = 0; i < paths.size(); ++i) {
          std::string err;
          emResotrOptRetCode code = emRetSuccess;
          Probe().DoQuaraFilePri(0, paths[i], Md5Hex(bytes[i]), err, code);
        }
      }
      ::_exit(5);
    }
    ASSERT_EQ(0, WaitExit(child));
    ASSERT_TRUE(Probe().Db().Open(Probe().DbPath()));
  }
  void Recover(bool atStartUp) {
    if (atStartUp) {
      ASSERT_TRUE(m_store->Init());
    } else {
      m_store->RunHousekeeping();
    }
  }
  std::size_t NotesLeft() {
    std::vector<CSorvaneDatabase::HoldingNote> notes;
    EXPECT_TRUE(Probe().Db().GetHoldingNotes(notes));
    return notes.size();
  }
};

TEST_F(AttackKillFreezeTest, AFileFrozenByAKilledQuarantineGetsItsOwnerAndModeBack) {
  ATTACK_REQUIRE_ROOT();
  struct Case {
    const char* what;
    bool batch;
    bool atStartUp;  // else housekeeping
  };
  const Case cases[] = {
      {"one file, start-up", false, true},
      {"one file, housekeeping", false, false},
      {"batch killed at its second freeze, start-up", true, true},
      {"batch killed at its second freeze, housekeeping", true, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string dir = WebFolder(m_agent.Path("www/frozen" + std::to_string(n++)));
    std::vector<std::string> paths, bytes;
    for (int i = 0; i < (c.batch ? 3 : 1); ++i) {
      paths.push_back(dir + "/f" + std::to_string(i) + ".php");
      bytes.push_back(Pattern(12000, static_cast<unsigned>(40 + n * 10 + i)));
      ASSERT_TRUE(PlantWebFile(paths.back(), bytes.back(), i == 1 ? 0640 : 0755));
    }
    QuarantineKilled(paths, bytes, c.batch, c.batch ? 2 : 1);
    // The kill left what the freeze made: the agent's, mode 0.
    const Entry killed = Snap(paths[c.batch ? 1 : 0]);
    ASSERT_TRUE(killed.IsFile());
    EXPECT_EQ(0u, killed.uid);
    EXPECT_EQ(0u, killed.mode & 07777u);

    Recover(c.atStartUp);
    for (std::size_t i = 0; i < paths.size(); ++i) {
      SCOPED_TRACE(paths[i]);
      const Entry e = Snap(paths[i]);
      EXPECT_EQ(bytes[i], e.bytes);
      EXPECT_EQ(i == 1 ? 0640u : 0755u, e.mode & 07777u);
      EXPECT_EQ(kWebUid, e.uid);
      EXPECT_EQ(kWebGid, e.gid);
    }
    EXPECT_EQ(0u, NotesLeft());
    std::int64_t rowid = 0;
    int kind = 0;
    for (std::size_t i = 0; i < paths.size(); ++i) {
      EXPECT_EQ(CSorvaneDatabase::Answer::kNo,
                Probe().Db().FindRowidAndTypeByPathMd5(paths[i], Md5Hex(bytes[i]), rowid, kind));
    }
  }
}

// Killed once the record is committed and before the file goes: the file
// is still at its name, frozen. The next start takes it, as the quarantine
// had committed to, and the record keeps the file's own owner and mode for
// its restore; a file at the name that is not the checked one stays.
TEST_F(AttackKillFreezeTest, AQuarantineKilledBetweenItsRecordAndItsRemovalIsFinishedAtTheNextStart) {
  ATTACK_REQUIRE_ROOT();
  const struct {
    const char* what;
    bool batch;
    bool changed;  // the file's content changed after the kill
  } cases[] = {
      {"one file", false, false},
      {"batch, its second removal", true, false},
      {"one file changed since", false, true},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string dir = WebFolder(m_agent.Path("www/cut" + std::to_string(n++)));
    std::vector<std::string> paths, bytes;
    for (int i = 0; i < (c.batch ? 3 : 1); ++i) {
      paths.push_back(dir + "/f" + std::to_string(i) + ".php");
      bytes.push_back(Pattern(11000, static_cast<unsigned>(120 + n * 10 + i)));
      ASSERT_TRUE(PlantWebFile(paths.back(), bytes.back(), i == 1 ? 0640 : 0755));
    }
    QuarantineKilled(paths, bytes, c.batch, c.batch ? 2 : 1, KillAt::BeforeRemoval);
    const std::string& cut = paths[c.batch ? 1 : 0];
    const std::string& cutBytes = bytes[c.batch ? 1 : 0];
    std::int64_t rowid = 0;
    int kind = 0;
    ASSERT_EQ(CSorvaneDatabase::Answer::kYes,
              Probe().Db().FindRowidAndTypeByPathMd5(cut, Md5Hex(cutBytes), rowid, kind));
    ASSERT_TRUE(Snap(cut).IsFile());
    EXPECT_EQ(0u, Snap(cut).mode & 07777u);
    if (c.changed) {
      std::ofstream(cut, std::ios::app) << "later";
    }
    const Entry before = Snap(cut);

    Recover(true);
    EXPECT_EQ(0u, NotesLeft());
    if (c.changed) {
      EXPECT_EQ(before, Snap(cut));
      continue;
    }
    EXPECT_FALSE(Snap(cut).IsFile());
    std::string err;
    ASSERT_EQ(emRetSuccess, m_store->DoRestoreFile("", cut, Md5Hex(cutBytes), err)) << err;
    const Entry back = Snap(cut);
    EXPECT_EQ(cutBytes, back.bytes);
    EXPECT_EQ(c.batch ? 0640u : 0755u, back.mode & 07777u);
    EXPECT_EQ(kWebUid, back.uid);
  }
}

TEST_F(AttackKillFreezeTest, TheRecoveryChangesNoFileButTheNotedOneAsTheFreezeLeftIt) {
  ATTACK_REQUIRE_ROOT();
  enum Swap { WebUsersOwnFile, RootFileOfAnotherInode, SameFileChangedSince };
  const struct {
    const char* what;
    Swap swap;
  } cases[] = {
      {"the web user's own file at the name", WebUsersOwnFile},
      {"a file of the agent's, mode 0, of another inode", RootFileOfAnotherInode},
      {"the frozen file itself, given mode 0600 since", SameFileChangedSince},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string dir = WebFolder(m_agent.Path("www/decoy" + std::to_string(n++)));
    const std::string path = dir + "/shell.php";
    const std::string bytes = Pattern(9000, static_cast<unsigned>(70 + n));
    ASSERT_TRUE(PlantWebFile(path, bytes));
    QuarantineKilled({path}, {bytes}, false, 1);
    const std::string aside = dir + "/frozen.aside";
    switch (c.swap) {
      case WebUsersOwnFile:
        // The web user owns the folder: it moves the frozen file away and
        // writes its own under the name.
        ASSERT_EQ(0, RunAsWebUser([&] {
                    if (::rename(path.c_str(), aside.c_str()) != 0) return 1;
                    return PlantWebFile(path, "mine", 0600) ? 0 : 2;
                  }));
        break;
      case RootFileOfAnotherInode: {
        ASSERT_EQ(0, ::rename(path.c_str(), aside.c_str()));
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(0, ::fchmod(fd, 0));
        ::close(fd);
        break;
      }
      case SameFileChangedSince:
        ASSERT_EQ(0, ::chmod(path.c_str(), 0600));
        break;
    }
    const Entry before = Snap(path);
    const Entry asideBefore = Snap(aside);
    Recover(true);
    EXPECT_EQ(before, Snap(path));
    EXPECT_EQ(asideBefore, Snap(aside));
    EXPECT_EQ(0u, NotesLeft());
  }
}

TEST_F(AttackKillFreezeTest, AQuarantineThatEndsEitherWayLeavesNoNoteOfItsFreeze) {
  ATTACK_REQUIRE_ROOT();
  const std::string dir = WebFolder(m_agent.Path("www/ended"));
  std::vector<QuaraFileRequest> requests;
  std::vector<std::string> paths;
  for (int i = 0; i < 4; ++i) {
    const std::string bytes = Pattern(5000, static_cast<unsigned>(90 + i));
    paths.push_back(dir + "/f" + std::to_string(i) + ".php");
    ASSERT_TRUE(PlantWebFile(paths.back(), bytes));
    requests.push_back({"", paths.back(), Md5Hex(bytes)});
  }
  std::string err;
  emResotrOptRetCode code = emRetSuccess;
  ASSERT_TRUE(Probe().DoQuaraFilePri(0, paths[0], requests[0].checksum, err, code)) << err;
  requests.erase(requests.begin());
  std::vector<QuaraFileAnswer> answers;
  m_store->DoQuaraFiles(requests, answers);
  ASSERT_EQ(3u, answers.size());
  for (const QuaraFileAnswer& a : answers) EXPECT_TRUE(a.stored) << a.err;
  EXPECT_EQ(0u, NotesLeft());

  // Refused once frozen: a writer holds it open. It is thawed, and its
  // note goes with the freeze.
  const std::string held = dir + "/held.php";
  const std::string bytes = Pattern(5000, 99);
  ASSERT_TRUE(PlantWebFile(held, bytes));
  const int writer = ::open(held.c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(writer, 0);
  EXPECT_FALSE(Probe().DoQuaraFilePri(0, held, Md5Hex(bytes), err, code));
  ::close(writer);
  EXPECT_EQ(0u, err.find("file is open for writing by another process")) << err;
  const Entry e = Snap(held);
  EXPECT_EQ(0755u, e.mode & 07777u);
  EXPECT_EQ(kWebUid, e.uid);
  EXPECT_EQ(0u, NotesLeft());
}

}  // namespace
}  // namespace svtest
