// A restore killed while the folders it makes in the web user's folder are
// still in their holding folder: the next start, or housekeeping, removes
// that folder with the user's rights while it holds only what the restore
// made, and leaves it otherwise.
#include <fstream>

#include "platform/oru/env.h"
#include "store/posix/attack_support.h"
#include "store/store_fixture.h"
#include "support/forwarding_env.h"

namespace fs = std::filesystem;

namespace svtest {
namespace {

using namespace attack;

// Ends the process once the first folder is made inside the restore's
// holding folder.
class KilledInNewFolders final : public ForwardingEnv {
 public:
  explicit KilledInNewFolders(oru::IEnv& inner) : ForwardingEnv(inner) {}
  int MakeDirectoryAt(const oru::CFsHandle& dir, const std::string& name, oru::CFsHandle& made) override {
    const int err = ForwardingEnv::MakeDirectoryAt(dir, name, made);
    if (m_holding) ::_exit(err == 0 ? 0 : 3);
    m_holding = err == 0 && name.rfind(".sorvane-", 0) == 0;
    return err;
  }

 private:
  bool m_holding = false;
};

class AttackKillRestoreTest : public StoreTest {
 protected:
  std::vector<std::string> HoldingFolders(const std::string& dir) {
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(dir)) {
      if (e.path().filename().string().rfind(".sorvane-", 0) == 0) found.push_back(e.path().string());
    }
    return found;
  }
  std::size_t NotesLeft() {
    std::vector<CSorvaneDatabase::HoldingNote> notes;
    EXPECT_TRUE(Probe().Db().GetHoldingNotes(notes));
    return notes.size();
  }
};

TEST_F(AttackKillRestoreTest, ARestoresHoldingFolderLeftByAKillGoesWhenItHoldsOnlyWhatTheRestoreMade) {
  ATTACK_REQUIRE_ROOT();
  const struct {
    const char* what;
    bool atStartUp;     // else housekeeping
    bool webUserAdded;  // the web user put a file of its own in it
  } cases[] = {
      {"start-up", true, false},
      {"housekeeping", false, false},
      {"start-up, the web user's file in it", true, true},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string site = Absolute(m_agent.Path("www/kr" + std::to_string(n++)));
    const std::string sub = site + "/up/load";
    fs::create_directories(sub);
    ASSERT_EQ(0, ::chown(site.c_str(), kWebUid, kWebGid));
    ASSERT_EQ(0, ::chown((site + "/up").c_str(), kWebUid, kWebGid));
    ASSERT_EQ(0, ::chown(sub.c_str(), kWebUid, kWebGid));
    const std::string path = sub + "/shell.php";
    const std::string bytes = Pattern(7000, static_cast<unsigned>(120 + n));
    ASSERT_TRUE(PlantWebFile(path, bytes));
    std::string err;
    emResotrOptRetCode code = emRetSuccess;
    ASSERT_TRUE(Probe().DoQuaraFilePri(0, path, Md5Hex(bytes), err, code)) << err;
    fs::remove_all(site + "/up");

    Probe().Db().Close();
    const pid_t child = ::fork();
    if (child == 0) {
      oru::IEnv& inner = oru::Env();
      KilledInNewFolders killed(inner);
      oru::SetEnvForTesting(&killed);
      std::string restoreErr;
      m_store->DoRestoreFile("", path, Md5Hex(bytes), restoreErr);
      ::_exit(5);
    }
    ASSERT_EQ(0, WaitExit(child));
    ASSERT_TRUE(Probe().Db().Open(Probe().DbPath()));
    const std::vector<std::string> left = HoldingFolders(site);
    ASSERT_EQ(1u, left.size());
    EXPECT_EQ(kWebUid, Snap(left[0]).uid);
    EXPECT_TRUE(fs::is_directory(left[0] + "/up"));
    const std::string planted = left[0] + "/up/mine";
    if (c.webUserAdded) {
      ASSERT_EQ(0, RunAsWebUser([&] { return PlantWebFile(planted, "mine", 0600) ? 0 : 1; }));
    }

    if (c.atStartUp) {
      ASSERT_TRUE(m_store->Init());
    } else {
      m_store->RunHousekeeping();
    }
    EXPECT_EQ(0u, NotesLeft());
    if (c.webUserAdded) {
      // Left as it is, the web user's file in it.
      ASSERT_EQ(left, HoldingFolders(site));
      EXPECT_EQ("mine", Snap(planted).bytes);
      continue;
    }
    EXPECT_TRUE(HoldingFolders(site).empty());
    // The record stays, and the restore can be asked for again.
    err.clear();
    ASSERT_EQ(emRetSuccess, m_store->DoRestoreFile("", path, Md5Hex(bytes), err)) << err;
    EXPECT_EQ(bytes, Snap(path).bytes);
    EXPECT_TRUE(HoldingFolders(site).empty());
    EXPECT_EQ(0u, NotesLeft());
  }
}

}  // namespace
}  // namespace svtest
