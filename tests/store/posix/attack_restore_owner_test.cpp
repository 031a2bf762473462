// Restore against the web server's user who moves real folders, root's
// among them: a root-owned folder of its site renamed to the name of the
// restore path's folder, or flipped in and out of that name while the
// restore makes the folder. Root's folder must never take the file, a
// folder made by the restore, or another owner; the refusal keeps record,
// copy and white list and names the folder.
#include <sys/stat.h>

#include <iostream>
#include <list>
#include <map>

#include "platform/common/white_list.h"
#include "store/posix/attack_support.h"
#include "store/store_fixture.h"
#include "support/sys_codes.h"

namespace fs = std::filesystem;

namespace svtest {
namespace {

using namespace attack;

enum class Mode { Restore, ByTimeForce, ByTime };

const char* ModeName(Mode m) {
  switch (m) {
    case Mode::Restore:
      return "DoRestoreFile";
    case Mode::ByTimeForce:
      return "RestoreByMinsForce";
    case Mode::ByTime:
      return "RestoreByMins";
  }
  return "?";
}

struct Outcome {
  emResotrOptRetCode code = emRetSuccess;
  std::string err;
};

class OwnerRightsTest : public StoreTest {
 protected:
  Outcome RunRestore(Mode mode, const std::string& path, const std::string& md5) {
    Outcome out;
    if (mode == Mode::Restore) {
      out.code = m_store->DoRestoreFile("", path, md5, out.err);
      return out;
    }
    std::list<RestortByminResult> results;
    EXPECT_TRUE(m_store->RestoreByMins(60, mode == Mode::ByTimeForce, results));
    if (results.empty()) return out;
    EXPECT_EQ(1u, results.size());
    out.code = emRetFailed;
    out.err = results.front().errmsg;
    return out;
  }

  // A folder made by root, or chowned to the web user; one of root's that
  // its group may write is the web user's group's.
  static void Folder(const std::string& path, mode_t mode, bool webUser) {
    fs::create_directories(path);
    ASSERT_EQ(0, ::chmod(path.c_str(), mode)) << path;
    if (webUser || (mode & S_IWGRP) != 0) {
      ASSERT_EQ(0, ::chown(path.c_str(), webUser ? kWebUid : 0, kWebGid)) << path;
    }
  }
  // A file quarantined from `path`, its bytes returned.
  std::string Quarantined(const std::string& path, mode_t mode, bool webUser, unsigned seed) {
    const std::string bytes = Pattern(6000, seed);
    WriteFileBytes(path, bytes);
    EXPECT_EQ(0, ::chmod(path.c_str(), mode));
    if (webUser) {
      EXPECT_EQ(0, ::chown(path.c_str(), kWebUid, kWebGid));
    }
    std::string err;
    EXPECT_TRUE(m_store->DoQuaraFile("", path, Md5Hex(bytes), err)) << err;
    return bytes;
  }
};

// --- No race: root's folder renamed into the restore path's name.

enum class Swap {
  FileFolder,    // the file's own folder is root's now
  MissingBelow,  // the file's folder is missing, and its parent is root's
};

class RootFolderRenamedInTest : public OwnerRightsTest, public ::testing::WithParamInterface<std::tuple<Swap, Mode>> {};

TEST_P(RootFolderRenamedInTest, NothingIsWrittenOrMadeInRootsFolder) {
  ATTACK_REQUIRE_ROOT();
  const Swap swap = std::get<0>(GetParam());
  const Mode mode = std::get<1>(GetParam());
  const std::string root = Absolute(m_agent.Root());
  const std::string www = root + "/www";
  Folder(www, 0755, true);
  // A folder of root's inside the site, such as root's jobs read.
  const std::string jobs = www + "/jobs";
  Folder(jobs, 0755, false);
  WriteFileBytes(jobs + "/run.sh", "#!/bin/sh\necho root job\n");
  const std::string up = www + "/up";
  Folder(up, 0755, true);
  const std::string path = swap == Swap::FileFolder ? up + "/shell.php" : up + "/deep/shell.php";
  if (swap == Swap::MissingBelow) Folder(up + "/deep", 0755, true);
  const std::string bytes = Quarantined(path, 0640, true, 501);
  const std::string md5 = Md5Hex(bytes);
  const std::vector<RawRecord> records = Records();
  ASSERT_EQ(1u, records.size());

  // The web user renames its folder away and root's folder to its name.
  ASSERT_EQ(0, RunAsWebUser([&] {
              if (::rename(up.c_str(), (www + "/up.old").c_str()) != 0) return Errno(-1);
              return Errno(::rename(jobs.c_str(), up.c_str()));
            }));
  const auto before = SnapTree(up);

  const Outcome got = RunRestore(mode, path, md5);
  std::string report;
  EXPECT_TRUE(TreeChanges(before, SnapTree(up), &report).empty()) << "root's folder changed:\n" << report;
  EXPECT_EQ(emRetFailed, got.code);
  EXPECT_EQ(0u, got.err.rfind("restore refused: ", 0)) << got.err;
  EXPECT_NE(std::string::npos, got.err.find(up)) << "the refusal names the folder: " << got.err;
  bool logged = false;
  for (const LogLine& line : m_log.Lines()) {
    logged = logged || (line.text.find("refused") != std::string::npos && line.text.find(up) != std::string::npos);
  }
  EXPECT_TRUE(logged) << "a log line names the folder and says why";
  // Record, copy and white list as they were.
  const std::vector<RawRecord> after = Records();
  ASSERT_EQ(1u, after.size());
  EXPECT_EQ(records[0].rowid, after[0].rowid);
  bool ok = false;
  EXPECT_TRUE(Decode(StoredPath(0, records[0].quarFile), ok) == bytes);
  EXPECT_TRUE(ok);
  EXPECT_FALSE(CSingleton<CWhiteList>::GetInstance()->IsPathInWhiteList(path, ""));
}

INSTANTIATE_TEST_SUITE_P(Attack, RootFolderRenamedInTest,
                         ::testing::Combine(::testing::Values(Swap::FileFolder, Swap::MissingBelow),
                                            ::testing::Values(Mode::Restore, Mode::ByTimeForce, Mode::ByTime)),
                         [](const ::testing::TestParamInfo<std::tuple<Swap, Mode>>& p) {
                           return std::string(std::get<0>(p.param) == Swap::FileFolder ? "FileFolder"
                                                                                       : "MissingBelow") +
                                  "_" + ModeName(std::get<1>(p.param));
                         });

// --- The layouts people use still restore, by whoever may act there.

struct Layout {
  const char* name;
  // Below the scratch root: each folder with its mode and whether the web
  // user owns it; the file's folder is the last.
  std::vector<std::tuple<const char*, mode_t, bool>> folders;
  bool fileOfWebUser;
  int missingLevels;  // how many of the last folders are gone at restore time
  bool refused;       // several users can change it and the file is root's
};

class LayoutTest : public OwnerRightsTest, public ::testing::WithParamInterface<Layout> {};

TEST_P(LayoutTest, RestoresAsTheFolderAllows) {
  ATTACK_REQUIRE_ROOT();
  const Layout& layout = GetParam();
  const std::string root = Absolute(m_agent.Root());
  std::string dir;
  for (const auto& [rel, mode, web] : layout.folders) {
    dir = root + "/" + rel;
    Folder(dir, mode, web);
  }
  const std::string path = dir + "/index.php";
  const std::string bytes = Quarantined(path, 0640, layout.fileOfWebUser, 900);
  std::string gone = dir;
  for (int i = 1; i < layout.missingLevels; ++i) gone = fs::path(gone).parent_path().string();
  if (layout.missingLevels > 0) fs::remove_all(gone);

  std::string err;
  const emResotrOptRetCode code = m_store->DoRestoreFile("", path, Md5Hex(bytes), err);
  if (layout.refused) {
    EXPECT_EQ(emRetFailed, code);
    EXPECT_EQ(0u, err.rfind("restore refused: several users can change ", 0)) << err;
    EXPECT_EQ(1u, Records().size());
    return;
  }
  ASSERT_EQ(emRetSuccess, code) << err;
  const Entry back = Snap(path);
  EXPECT_TRUE(back.IsFile() && back.bytes == bytes) << back;
  EXPECT_EQ(0640u, back.mode & 07777u);
  EXPECT_EQ(layout.fileOfWebUser ? kWebUid : 0u, back.uid);
  EXPECT_TRUE(Records().empty());
  // Each level made again has the file's description fit for a folder,
  // and no holding folder is left.
  std::string level = dir;
  for (int i = 0; i < layout.missingLevels; ++i, level = fs::path(level).parent_path().string()) {
    const Entry made = Snap(level);
    EXPECT_EQ(S_IFDIR | 0750u, made.mode) << level;
    EXPECT_EQ(layout.fileOfWebUser ? kWebUid : 0u, made.uid) << level;
  }
  for (const auto& entry : fs::directory_iterator(fs::path(gone).parent_path())) {
    EXPECT_NE(0u, entry.path().filename().string().rfind(".sorvane-", 0)) << entry.path();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, LayoutTest,
    ::testing::Values(
        Layout{"RootsFileInRootsFolders", {{"www", 0755, false}, {"www/site", 0755, false}}, false, 0, false},
        Layout{
            "RootsWebRootWithTheWebUsersUploads", {{"www", 0755, false}, {"www/uploads", 0755, true}}, true, 0, false},
        Layout{"WebRootOfTheWebUser", {{"www", 0755, true}, {"www/site", 0755, true}}, true, 0, false},
        Layout{"RootsFileInTheWebUsersFolder", {{"www", 0755, true}}, false, 0, false},
        Layout{"MissingLevelsInRootsTree",
               {{"www", 0755, false}, {"www/a", 0755, false}, {"www/a/b", 0755, false}},
               false,
               2,
               false},
        Layout{"MissingLevelsUnderTheWebUsersRoot",
               {{"www", 0755, true}, {"www/a", 0755, true}, {"www/a/b", 0755, true}},
               true,
               2,
               false},
        Layout{"MissingLevelsOfRootsFileUnderTheWebUsersRoot",
               {{"www", 0755, true}, {"www/a", 0755, true}},
               false,
               1,
               false},
        Layout{"GroupWritableFolderTheFilesOwnerCanWrite", {{"www", 0775, false}}, true, 0, false},
        Layout{"WorldWritableFolderWithRootsFile", {{"www", 0777, false}}, false, 0, true}),
    [](const ::testing::TestParamInfo<Layout>& p) { return std::string(p.param.name); });

// --- Every step of a restore in the web user's folders failing in turn:
// taking the user's rights, the walk, the holding folder, each level, the
// staging file, the renames and flushes. Nothing is lost, and nothing of the
// restore's (a holding folder, a staging file) stays in the web user's
// folder.

TEST_F(OwnerRightsTest, EveryStepInTheWebUsersFoldersMayFailAndLeavesNothingBehind) {
  ATTACK_REQUIRE_ROOT();
  const std::string root = Absolute(m_agent.Root());
  const std::string www = root + "/www";
  Folder(www, 0755, true);
  int k = 1;
  for (;; ++k) {
    SCOPED_TRACE(k);
    const std::string site = www + "/s" + std::to_string(k);
    const std::string path = site + "/up/f.php";
    Folder(site, 0755, true);
    Folder(site + "/up", 0755, true);
    const std::string bytes = Quarantined(path, 0640, true, 1000u + static_cast<unsigned>(k));
    fs::remove_all(site + "/up");
    std::string err;
    svtest::FaultSeam fault(k, kErrIo, svtest::FaultSeam::OpAll & ~unsigned{svtest::FaultSeam::OpDatabase});
    const emResotrOptRetCode code = m_store->DoRestoreFile("", path, Md5Hex(bytes), err);
    const bool fired = fault.Fired();
    fault.Disarm();
    ASSERT_EQ(0u, ::geteuid());
    EXPECT_TRUE(NothingLost(path, bytes)) << err;
    if (code != emRetSuccess) {
      EXPECT_FALSE(err.empty()) << "a failure without a text";
      // Only the file's own folder, with the file in it, when the failure
      // came after it took its place.
      for (const auto& entry : fs::directory_iterator(site)) {
        if (entry.path() == site + "/up" && ReadFileBytes(path) == bytes) continue;
        ADD_FAILURE() << "left in the web user's folder: " << entry.path() << " (" << err << ")";
      }
      ASSERT_EQ(emRetSuccess, m_store->DoRestoreFile("", path, Md5Hex(bytes), err)) << err;
    }
    EXPECT_EQ(bytes, ReadFileBytes(path));
    EXPECT_EQ(kWebUid, Snap(site + "/up").uid);
    if (!fired) break;
  }
  EXPECT_GE(k, 10);
  std::cout << "[ sweep ] a restore into the web user's folders: " << k - 1 << " steps failed in turn" << std::endl;
}

// --- Race: root's folder flipped in and out of the name being made.

TEST_F(OwnerRightsTest, RootsFolderFlippedAtTheNameBeingMadeIsNeverGivenAwayOrWrittenInto) {
  ATTACK_REQUIRE_ROOT();
  const int kRounds = 300;
  const std::string root = Absolute(m_agent.Root());
  const std::string www = root + "/www";
  Folder(www, 0755, true);
  const std::string rootDir = www + "/rootdir";
  Folder(rootDir, 0755, false);
  WriteFileBytes(rootDir + "/keep.txt", "root's\n");
  const int rootFd = ::open(rootDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(rootFd, 0);
  struct stat rootSeen {};
  ASSERT_EQ(0, ::fstat(rootFd, &rootSeen));

  // The files of every round, quarantined from one folder that then goes.
  const std::string made = www + "/made";
  Folder(made, 0750, true);
  std::vector<std::string> contents;
  for (int i = 0; i < kRounds; ++i) {
    contents.push_back(
        Quarantined(made + "/f" + std::to_string(i) + ".php", 0640, true, 700u + static_cast<unsigned>(i)));
  }
  fs::remove_all(made);

  const pid_t attacker = SpawnAs(kWebUid, kWebGid, [&] {
    const int wfd = ::open(www.c_str(), O_RDONLY | O_DIRECTORY);
    if (wfd < 0) return 2;
    for (;;) {
      ::renameat(wfd, "rootdir", wfd, "made");
      ::renameat(wfd, "made", wfd, "rootdir");
    }
  });
  ASSERT_GT(attacker, 0);

  int ownerChanged = 0, writtenInto = 0, restored = 0;
  std::map<std::string, int> outcomes;
  for (int i = 0; i < kRounds; ++i) {
    const std::size_t at = static_cast<std::size_t>(i);
    const std::string path = made + "/f" + std::to_string(i) + ".php";
    std::string err;
    const emResotrOptRetCode code = m_store->DoRestoreFile("", path, Md5Hex(contents[at]), err);
    std::string kind = err;
    const std::string::size_type colon = kind.find(": ");
    if (colon != std::string::npos) kind = kind.substr(0, colon);
    ++outcomes[std::to_string(code) + " " + kind];

    // The attacker holds still while the round is looked at and undone.
    ::kill(attacker, SIGSTOP);
    int stopped = 0;
    ASSERT_EQ(attacker, ::waitpid(attacker, &stopped, WUNTRACED));
    ASSERT_TRUE(WIFSTOPPED(stopped));
    struct stat now {};
    ASSERT_EQ(0, ::fstat(rootFd, &now));
    if (now.st_uid != rootSeen.st_uid || now.st_gid != rootSeen.st_gid || now.st_mode != rootSeen.st_mode) {
      ++ownerChanged;
      ASSERT_EQ(0, ::fchown(rootFd, rootSeen.st_uid, rootSeen.st_gid));
      ASSERT_EQ(0, ::fchmod(rootFd, rootSeen.st_mode & 07777));
    }
    bool extra = false;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd/" + std::to_string(rootFd))) {
      if (entry.path().filename() == "keep.txt") continue;
      extra = true;
      fs::remove_all(entry.path());
    }
    if (extra) ++writtenInto;
    // Root's folder back at its name; the folder the restore made goes.
    struct stat st {};
    for (const char* name : {"made", "rootdir"}) {
      const std::string p = www + "/" + name;
      if (::lstat(p.c_str(), &st) == 0 && (st.st_ino != rootSeen.st_ino || st.st_dev != rootSeen.st_dev)) {
        if (code == emRetSuccess && ReadFileBytes(p + "/f" + std::to_string(i) + ".php") == contents[at]) ++restored;
        fs::remove_all(p);
      }
    }
    if (::lstat(rootDir.c_str(), &st) != 0) {
      ASSERT_EQ(0, ::rename(made.c_str(), rootDir.c_str()));
    }
    ::kill(attacker, SIGCONT);
  }
  ::kill(attacker, SIGKILL);
  WaitExit(attacker);
  ::close(rootFd);

  std::cout << "[ race ] " << kRounds << " restores: root's folder given another owner or mode " << ownerChanged
            << " times, written into " << writtenInto << " times; " << restored << " restored;";
  for (const auto& [text, count] : outcomes) std::cout << " \"" << text << "\" x" << count << ";";
  std::cout << std::endl;
  EXPECT_EQ(0, ownerChanged);
  EXPECT_EQ(0, writtenInto);
  // Every file is back or still in the store.
  for (const RawRecord& r : Records()) {
    bool ok = false;
    EXPECT_EQ(r.checksum, Md5Hex(Decode(StoredPath(r.kind, r.quarFile), ok))) << r.srcpath;
    EXPECT_TRUE(ok);
  }
  EXPECT_EQ(static_cast<std::size_t>(kRounds - restored), Records().size());
}

// --- A group's restores into one folder share its walk, but not an identity
// chosen for another file's owner: where several users can change the
// folder, each file is restored with its own owner's rights, and root's is
// refused.

TEST_F(OwnerRightsTest, AGroupsRestoresInAFolderOfSeveralUsersEachActForTheirOwnFilesOwner) {
  ATTACK_REQUIRE_ROOT();
  const uid_t kOtherUid = kWebUid - 1;
  const std::string www = Absolute(m_agent.Root()) + "/www";
  Folder(www, 0777, false);
  struct File {
    std::string name;
    uid_t owner;  // 0: root's
  };
  const std::vector<File> files = {{"a.php", kWebUid}, {"b.php", 0}, {"c.php", kOtherUid}, {"d.php", kWebUid}};
  std::vector<RestoreFileRequest> requests;
  std::vector<std::string> contents;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string path = www + "/" + files[i].name;
    const std::string bytes = Pattern(5000, 300u + static_cast<unsigned>(i));
    WriteFileBytes(path, bytes);
    ASSERT_EQ(0, ::chmod(path.c_str(), 0640));
    ASSERT_EQ(0, ::chown(path.c_str(), files[i].owner, files[i].owner));
    std::string err;
    ASSERT_TRUE(m_store->DoQuaraFile("", path, Md5Hex(bytes), err)) << err;
    requests.push_back({"", path, Md5Hex(bytes)});
    contents.push_back(bytes);
  }
  std::vector<RestoreFileAnswer> answers;
  m_store->DoRestoreFiles(requests, answers);
  ASSERT_EQ(files.size(), answers.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string& path = requests[i].path;
    if (files[i].owner == 0) {
      EXPECT_EQ(emRetFailed, answers[i].result) << path;
      EXPECT_EQ(0u, answers[i].err.rfind("restore refused: several users can change ", 0)) << answers[i].err;
      EXPECT_TRUE(NothingLost(path, contents[i]));
      continue;
    }
    ASSERT_EQ(emRetSuccess, answers[i].result) << path << ": " << answers[i].err;
    const Entry back = Snap(path);
    EXPECT_TRUE(back.IsFile() && back.bytes == contents[i]) << back;
    EXPECT_EQ(files[i].owner, back.uid) << path;
  }
  EXPECT_EQ(1u, Records().size());
}

}  // namespace
}  // namespace svtest
