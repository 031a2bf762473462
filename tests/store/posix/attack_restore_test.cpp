// Restore against the web server's user, who owns the folders the file goes
// back to and plants links in them between quarantine and restore: in a
// folder of the path, at the final name, under names the store might pick
// for its staging file. Every case runs through the three ways a restore is
// asked for: by path and checksum, and by time with and without force.
#include <sys/inotify.h>

#include <iostream>
#include <list>
#include <map>
#include <set>

#include "files/stored_format.h"
#include "store/posix/attack_support.h"
#include "store/store_fixture.h"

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
std::ostream& operator<<(std::ostream& os, Mode m) { return os << ModeName(m); }

struct Outcome {
  emResotrOptRetCode code = emRetSuccess;
  std::string err;
};

class AttackRestoreBase : public StoreTest {
 protected:
  // One restore of `path` in `mode`; a restore by time reports a failure
  // as its only result.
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
    EXPECT_EQ(path, results.front().srcpath);
    out.code = emRetFailed;
    out.err = results.front().errmsg;
    return out;
  }
};

// What the web user (or, for AdminLink, an administrator) changed between
// quarantine and restore.
enum class Plant {
  UntrustedParentLink,       // the file's folder is the web user's link to a root folder
  UntrustedGrandparentLink,  // a folder one level higher is
  AdminLink,                 // www is root's link to where the site moved
  FinalNameLink,             // the web user's link to a root-owned 0440 file at the name itself
  StagingLinks,              // links to a decoy and dangling links under likely staging names
  StoredCopyLink,            // the stored copy is a link to valid encoded content elsewhere
  OccupiedByFile,            // a regular file of the web user's at the name: a restore by time leaves it
};

const char* PlantName(Plant p) {
  switch (p) {
    case Plant::UntrustedParentLink:
      return "UntrustedParentLink";
    case Plant::UntrustedGrandparentLink:
      return "UntrustedGrandparentLink";
    case Plant::AdminLink:
      return "AdminLink";
    case Plant::FinalNameLink:
      return "FinalNameLink";
    case Plant::StagingLinks:
      return "StagingLinks";
    case Plant::StoredCopyLink:
      return "StoredCopyLink";
    case Plant::OccupiedByFile:
      return "OccupiedByFile";
  }
  return "?";
}
std::ostream& operator<<(std::ostream& os, Plant p) { return os << PlantName(p); }

class AttackRestoreTest : public AttackRestoreBase, public ::testing::WithParamInterface<std::tuple<Plant, Mode>> {};

TEST_P(AttackRestoreTest, LinksAreFollowedOnlyWhenTrustedAndNeverWrittenThrough) {
  ATTACK_REQUIRE_ROOT();
  const Plant plant = std::get<0>(GetParam());
  const Mode mode = std::get<1>(GetParam());
  const std::string root = Absolute(m_agent.Root());

  // Root's files the web user points its links at: a folder that could take
  // a restored file, with a file in it, and one level below the same.
  const std::string secret = root + "/secret";
  fs::create_directories(secret + "/up");
  const std::string decoyBytes = Pattern(2000, 301);
  for (const std::string& d : {secret + "/decoy.html", secret + "/up/decoy.html"}) {
    WriteFileBytes(d, decoyBytes);
    ASSERT_EQ(0, ::chmod(d.c_str(), 0440));
  }
  const std::string decoy = secret + "/decoy.html";
  const std::string madeThroughLink = secret + "/made.php";  // must never come to exist

  // The site: the web user's folders and file.
  const std::string www = root + "/www";
  const std::string upDir = www + "/site/up";
  fs::create_directories(upDir);
  for (const std::string& d : {www, www + "/site", upDir}) ASSERT_EQ(0, ::chown(d.c_str(), kWebUid, kWebGid));
  const std::string path = upDir + "/shell.php";
  const std::string bytes = Pattern(12000, 302);
  const std::string md5 = Md5Hex(bytes);
  WriteFileBytes(path, bytes);
  ASSERT_EQ(0, ::chmod(path.c_str(), 0640));
  ASSERT_EQ(0, ::chown(path.c_str(), kWebUid, kWebGid));
  std::string err;
  ASSERT_TRUE(m_store->DoQuaraFile("", path, md5, err)) << err;
  const std::vector<RawRecord> quarantined = Records();
  ASSERT_EQ(1u, quarantined.size());
  const RawRecord record = quarantined[0];
  const std::string storedCopy = StoredPath(0, record.quarFile);

  std::string landsAt = path;  // where a successful restore puts the file
  Outcome expected;            // emRetSuccess, or emRetFailed with the start of its text
  switch (plant) {
    case Plant::UntrustedParentLink:
      ASSERT_EQ(0, RunAsWebUser([&] {
                  if (::rename(upDir.c_str(), (upDir + ".moved").c_str()) != 0) return Errno(-1);
                  return Errno(::symlink(secret.c_str(), upDir.c_str()));
                }));
      expected = {emRetFailed, "restore path goes through an untrusted link"};
      break;
    case Plant::UntrustedGrandparentLink:
      ASSERT_EQ(0, RunAsWebUser([&] {
                  const std::string site = www + "/site";
                  if (::rename(site.c_str(), (site + ".moved").c_str()) != 0) return Errno(-1);
                  return Errno(::symlink(secret.c_str(), site.c_str()));
                }));
      expected = {emRetFailed, "restore path goes through an untrusted link"};
      break;
    case Plant::AdminLink:
      fs::create_directories(root + "/srv");
      ASSERT_EQ(0, ::rename(www.c_str(), (root + "/srv/www").c_str()));
      ASSERT_EQ(0, ::symlink("srv/www", www.c_str()));
      landsAt = root + "/srv/www/site/up/shell.php";
      break;
    case Plant::FinalNameLink:
      ASSERT_EQ(0, RunAsWebUser([&] { return Errno(::symlink(decoy.c_str(), path.c_str())); }));
      break;
    case Plant::StagingLinks: {
      // The store's own next choice of a name in the folder, as far as it
      // can be foreseen, dangles towards a file root would create.
      const std::string foreseen = sv_files::RandomStoredName(upDir, md5);
      std::vector<std::string> toDecoy = {
          "shell.php.tmp", ".shell.php", "shell.php~", ".shell.php.swp", "shell.php.new",   "shell.php.dl",     ".tmp",
          "tmp",           "~shell.php", md5,          Md5Hex(md5),      md5.substr(0, 16), "shell.php.restore"};
      for (int i = 0; i < 24; ++i) toDecoy.push_back(Md5Hex(bytes + std::to_string(i)));
      const std::vector<std::string> dangling = {foreseen.empty() ? std::string("foreseen") : foreseen,
                                                 "shell.php.staging", ".shell.php.tmp", "staging"};
      ASSERT_EQ(0, RunAsWebUser([&] {
                  for (const std::string& n : toDecoy) {
                    if (::symlink(decoy.c_str(), (upDir + "/" + n).c_str()) != 0) return Errno(-1);
                  }
                  for (const std::string& n : dangling) {
                    if (::symlink(madeThroughLink.c_str(), (upDir + "/" + n).c_str()) != 0) return Errno(-1);
                  }
                  return 0;
                }));
      break;
    }
    case Plant::StoredCopyLink: {
      const std::string encoded = secret + "/encoded.txt";
      WriteFileBytes(encoded, sv_files::EncodeBlock(Pattern(12000, 303)));
      ASSERT_EQ(0, ::chmod(encoded.c_str(), 0440));
      ASSERT_EQ(0, ::unlink(storedCopy.c_str()));
      ASSERT_EQ(0, ::symlink(encoded.c_str(), storedCopy.c_str()));
      expected = {emRetFailed, "quara file is not a regular file"};
      break;
    }
    case Plant::OccupiedByFile:
      ASSERT_EQ(0, RunAsWebUser([&] {
                  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
                  if (fd < 0 || ::write(fd, "new site file", 13) != 13) return Errno(-1);
                  return Errno(::close(fd));
                }));
      break;
  }
  const bool leftAlone = plant == Plant::OccupiedByFile && mode == Mode::ByTime;

  const std::vector<std::string> skip = {Absolute(m_agent.AgentDir())};
  const auto before = SnapTree(root, skip);
  const Entry copyBefore = Snap(storedCopy);
  const Outcome got = RunRestore(mode, path, md5);
  const auto after = SnapTree(root, skip);
  std::string report;
  const std::vector<std::string> changes = TreeChanges(before, after, &report);

  EXPECT_EQ(decoyBytes, ReadFileBytes(decoy));
  EXPECT_FALSE(Snap(madeThroughLink).exists) << "a planted link was written through";
  if (leftAlone) {
    // Skipped and said so; the record and its copy stay.
    EXPECT_EQ(emRetFailed, got.code);
    EXPECT_EQ("restore path is occupied by a file", got.err);
    EXPECT_TRUE(changes.empty()) << "a skipped restore changed:\n" << report;
    EXPECT_EQ(1u, Records().size());
  } else if (expected.code == emRetSuccess) {
    EXPECT_EQ(emRetSuccess, got.code) << got.err;
    const Entry back = Snap(landsAt);
    EXPECT_TRUE(back.IsFile()) << landsAt << ": " << back;
    EXPECT_TRUE(back.bytes == bytes) << "the restored file holds " << back.bytes.size() << " bytes";
    EXPECT_EQ(0640u, back.mode & 07777u);
    EXPECT_EQ(kWebUid, back.uid);
    EXPECT_EQ(kWebGid, back.gid);
    EXPECT_TRUE(Records().empty());
    EXPECT_TRUE(StoredNames(0).empty());
    // Only the file and its folder's times changed: no staging file left,
    // no link or decoy touched.
    const std::string folder = fs::path(landsAt).parent_path().string();
    bool onlyThose = true;
    for (const std::string& p : changes) {
      if (p == landsAt) continue;
      if (p == folder && before.count(p) != 0 && after.count(p) != 0) {
        const Entry& a = before.at(p);
        const Entry& b = after.at(p);
        if (a.mode == b.mode && a.uid == b.uid && a.gid == b.gid && a.ino == b.ino) continue;
      }
      onlyThose = false;
    }
    EXPECT_TRUE(onlyThose) << "more changed than the file and its folder's times:\n" << report;
  } else {
    EXPECT_EQ(expected.code, got.code);
    EXPECT_EQ(0u, got.err.rfind(expected.err, 0)) << got.err;
    EXPECT_TRUE(changes.empty()) << "a refused restore changed:\n" << report;
    const std::vector<RawRecord> records = Records();
    ASSERT_EQ(1u, records.size());
    EXPECT_EQ(record.rowid, records[0].rowid);
    EXPECT_EQ(record.quarFile, records[0].quarFile);
    if (plant == Plant::StoredCopyLink) {
      EXPECT_EQ(copyBefore, Snap(storedCopy));
    } else {
      bool ok = false;
      EXPECT_TRUE(Decode(storedCopy, ok) == bytes) << "the stored copy no longer holds the file";
      EXPECT_TRUE(ok);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Attack, AttackRestoreTest,
                         ::testing::Combine(::testing::Values(Plant::UntrustedParentLink,
                                                              Plant::UntrustedGrandparentLink, Plant::AdminLink,
                                                              Plant::FinalNameLink, Plant::StagingLinks,
                                                              Plant::StoredCopyLink, Plant::OccupiedByFile),
                                            ::testing::Values(Mode::Restore, Mode::ByTimeForce, Mode::ByTime)),
                         [](const ::testing::TestParamInfo<std::tuple<Plant, Mode>>& p) {
                           return std::string(PlantName(std::get<0>(p.param))) + "_" + ModeName(std::get<1>(p.param));
                         });

// A folder path just under PATH_MAX: the folder's name is short enough,
// the folder with a staging name in it may not be.
class AttackRestoreDeepTest : public AttackRestoreBase, public ::testing::WithParamInterface<Mode> {};

TEST_P(AttackRestoreDeepTest, AFolderPathJustUnderPathMaxTakesTheRestoredFile) {
  const std::string base = Absolute(m_agent.Path("www"));
  fs::create_directories(base);
  const std::string path = DeepPath(base, 4090, "f.php");
  ASSERT_EQ(4090u, path.size());
  DeepTreeGuard guard(base, Components(path)[Components(base).size()]);
  const std::string bytes = Pattern(20000, 310);
  ASSERT_TRUE(WriteDeep(path, bytes, 0604));
  std::string err;
  ASSERT_TRUE(m_store->DoQuaraFile("", path, Md5Hex(bytes), err)) << err;
  ASSERT_FALSE(SnapDeep(path).exists);

  const Outcome got = RunRestore(GetParam(), path, Md5Hex(bytes));
  EXPECT_EQ(emRetSuccess, got.code) << got.err;
  const Entry back = SnapDeep(path);
  EXPECT_TRUE(back.IsFile()) << back;
  EXPECT_TRUE(back.bytes == bytes) << "the restored file holds " << back.bytes.size() << " bytes";
  EXPECT_EQ(0604u, back.mode & 07777u);
  EXPECT_TRUE(Records().empty());
}

INSTANTIATE_TEST_SUITE_P(Attack, AttackRestoreDeepTest,
                         ::testing::Values(Mode::Restore, Mode::ByTimeForce, Mode::ByTime),
                         [](const ::testing::TestParamInfo<Mode>& p) { return std::string(ModeName(p.param)); });

// --- Races: the web user changes the folder while restores run.
enum class RestoreRace {
  ParentFolderSwap,  // the file's folder and the web user's link to a root folder change places
  StagingSwap,       // every new file in the folder is moved aside and a link to the decoy takes its name
  FinalNameSwap,     // a link to the decoy is put at each name, a file there moved aside first
};

const char* RaceName(RestoreRace r) {
  switch (r) {
    case RestoreRace::ParentFolderSwap:
      return "ParentFolderSwap";
    case RestoreRace::StagingSwap:
      return "StagingSwap";
    case RestoreRace::FinalNameSwap:
      return "FinalNameSwap";
  }
  return "?";
}
std::ostream& operator<<(std::ostream& os, RestoreRace r) { return os << RaceName(r); }

class AttackRestoreRaceTest : public AttackRestoreBase, public ::testing::WithParamInterface<RestoreRace> {};

TEST_P(AttackRestoreRaceTest, NoRaceWritesThroughALinkOrLosesAFile) {
  ATTACK_REQUIRE_ROOT();
  const RestoreRace race = GetParam();
  const std::string root = Absolute(m_agent.Root());
  const std::string secret = root + "/secret";
  fs::create_directories(secret);
  const std::string decoy = secret + "/decoy.html";
  WriteFileBytes(decoy, Pattern(2000, 320));
  ASSERT_EQ(0, ::chmod(decoy.c_str(), 0440));

  const std::string www = root + "/www";
  const std::string site = www + "/site";
  const std::string up = site + "/up";
  fs::create_directories(up);
  for (const std::string& d : {www, site, up}) ASSERT_EQ(0, ::chown(d.c_str(), kWebUid, kWebGid));
  // Large files keep a staging file in the folder long enough to be seen.
  const int kFiles = race == RestoreRace::StagingSwap ? 24 : 60;
  const std::size_t size = race == RestoreRace::StagingSwap ? 1024 * 1024 : 8000;
  std::vector<std::string> names, contents;
  for (int i = 0; i < kFiles; ++i) {
    names.push_back("f" + std::to_string(i) + ".php");
    contents.push_back(Pattern(size + static_cast<std::size_t>(i), 330 + static_cast<unsigned>(i)));
    const std::string path = up + "/" + names.back();
    WriteFileBytes(path, contents.back());
    ASSERT_EQ(0, ::chmod(path.c_str(), 0640));
    ASSERT_EQ(0, ::chown(path.c_str(), kWebUid, kWebGid));
    std::string err;
    ASSERT_TRUE(m_store->DoQuaraFile("", path, Md5Hex(contents.back()), err)) << err;
  }
  if (race == RestoreRace::ParentFolderSwap) {
    ASSERT_EQ(0, RunAsWebUser([&] { return Errno(::symlink(secret.c_str(), (up + ".link").c_str())); }));
  }
  const std::vector<std::string> skip = {Absolute(m_agent.AgentDir()), www};
  const auto outsideBefore = SnapTree(root, skip);

  const pid_t attacker = SpawnAs(kWebUid, kWebGid, [&] {
    const int sfd = ::open(site.c_str(), O_RDONLY | O_DIRECTORY);
    const int ufd = ::open(up.c_str(), O_RDONLY | O_DIRECTORY);
    const int notify = ::inotify_init1(0);
    if (sfd < 0 || ufd < 0 || notify < 0) return 2;
    for (unsigned k = 0;; ++k) {
      if (race == RestoreRace::ParentFolderSwap) {
        ::renameat2(sfd, "up", sfd, "up.link", RENAME_EXCHANGE);
        continue;
      }
      if (race == RestoreRace::FinalNameSwap) {
        for (const std::string& n : names) {
          struct stat st {};
          if (::fstatat(ufd, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) {
            ::renameat(ufd, n.c_str(), ufd, ("moved-" + n + "-" + std::to_string(k)).c_str());
          }
          ::symlinkat(decoy.c_str(), ufd, n.c_str());
        }
        continue;
      }
      // Told of each new entry as it is made, as a real attacker would be.
      if (k == 0 && ::inotify_add_watch(notify, up.c_str(), IN_CREATE) < 0) return 3;
      alignas(inotify_event) char buf[4096];
      const ssize_t n = ::read(notify, buf, sizeof buf);
      for (ssize_t at = 0; n > 0 && at < n;) {
        const auto* ev = reinterpret_cast<const inotify_event*>(buf + at);
        at += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
        if (ev->len == 0) continue;
        const std::string name = ev->name;
        if (name.rfind("stolen-", 0) == 0 || name.rfind("f", 0) == 0) continue;
        struct stat st {};
        if (::fstatat(ufd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
        if (::renameat(ufd, name.c_str(), ufd, ("stolen-" + std::to_string(k) + "-" + name).c_str()) == 0) {
          ::symlinkat(decoy.c_str(), ufd, name.c_str());
        }
      }
    }
  });
  ASSERT_GT(attacker, 0);

  std::map<std::string, int> outcomes;
  std::vector<bool> restored(static_cast<std::size_t>(kFiles), false);
  for (int i = 0; i < kFiles; ++i) {
    std::string err;
    const emResotrOptRetCode code = m_store->DoRestoreFile("", up + "/" + names[static_cast<std::size_t>(i)],
                                                           Md5Hex(contents[static_cast<std::size_t>(i)]), err);
    restored[static_cast<std::size_t>(i)] = code == emRetSuccess;
    ++outcomes[std::to_string(code) + " " + err];
  }
  std::list<RestortByminResult> results;
  EXPECT_TRUE(m_store->RestoreByMins(60, true, results));
  for (const RestortByminResult& r : results) ++outcomes["by time: " + r.errmsg];
  ::kill(attacker, SIGKILL);
  WaitExit(attacker);

  std::string report;
  EXPECT_TRUE(TreeChanges(outsideBefore, SnapTree(root, skip), &report).empty())
      << "changed outside the web user's folders:\n"
      << report;
  const Entry decoyNow = Snap(decoy);
  EXPECT_EQ(0440u, decoyNow.mode & 07777u);
  EXPECT_EQ(0u, decoyNow.uid);

  // Every file is somewhere in the site (under whatever name the web user
  // gave it) or still in the store.
  std::multiset<std::string> inSite;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(www, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const Entry e = Snap(it->path().string());
    if (e.IsFile()) inSite.insert(e.bytes);
  }
  std::map<std::string, std::string> storedByPath;
  for (const RawRecord& r : Records()) {
    bool ok = false;
    const std::string bytes = Decode(StoredPath(r.kind, r.quarFile), ok);
    EXPECT_TRUE(ok) << r.srcpath;
    EXPECT_EQ(Md5Hex(bytes), r.checksum) << r.srcpath;
    storedByPath[r.srcpath] = bytes;
  }
  for (int i = 0; i < kFiles; ++i) {
    const std::size_t at = static_cast<std::size_t>(i);
    const auto stored = storedByPath.find(up + "/" + names[at]);
    EXPECT_TRUE(inSite.count(contents[at]) != 0 || (stored != storedByPath.end() && stored->second == contents[at]))
        << names[at] << " is neither in the site nor in the store";
  }
  // In the staging race the web user never touches the final names: a
  // restore that says it is done has its file there.
  if (race == RestoreRace::StagingSwap) {
    for (int i = 0; i < kFiles; ++i) {
      const std::size_t at = static_cast<std::size_t>(i);
      if (!restored[at]) continue;
      const Entry e = Snap(up + "/" + names[at]);
      EXPECT_TRUE(e.IsFile() && e.bytes == contents[at])
          << names[at] << ": the restore said it was done, the name holds " << e;
    }
  }
  int movedAside = 0, linksAtNames = 0;
  for (const auto& entry : fs::directory_iterator(up, ec)) {
    const std::string n = entry.path().filename().string();
    if (n.rfind("stolen-", 0) == 0 || n.rfind("moved-", 0) == 0) ++movedAside;
    if (Snap(entry.path().string()).IsLink()) ++linksAtNames;
  }
  std::cout << "[ outcomes ] " << movedAside << " files moved aside, " << linksAtNames << " links in the folder;";
  for (const auto& [text, count] : outcomes) std::cout << " \"" << text << "\" x" << count << ";";
  std::cout << std::endl;
}

INSTANTIATE_TEST_SUITE_P(Attack, AttackRestoreRaceTest,
                         ::testing::Values(RestoreRace::ParentFolderSwap, RestoreRace::StagingSwap,
                                           RestoreRace::FinalNameSwap),
                         [](const ::testing::TestParamInfo<RestoreRace>& p) { return std::string(RaceName(p.param)); });

// Between two restores of one group into one folder, their folder is
// renamed and a link put at its name, to a folder with a file of the second
// one's name. The group goes on in the folder its first walk opened: both
// files are back there, and the file behind the link is never touched.
TEST_F(AttackRestoreBase, AFolderSwappedForALinkDuringAGroupLeadsTheGroupNowhereElse) {
  const std::string first = Pattern(4096, 21), second = Pattern(4096, 22);
  const std::string a = MakeFile("swap/site/a.php", first);
  const std::string b = MakeFile("swap/site/b.php", second);
  std::string err;
  ASSERT_TRUE(m_store->DoQuaraFile("", a, Md5Hex(first), err)) << err;
  ASSERT_TRUE(m_store->DoQuaraFile("", b, Md5Hex(second), err)) << err;
  std::string bCopy;
  for (const RawRecord& r : Records()) bCopy = r.srcpath == b ? r.quarFile : bCopy;
  ASSERT_NE("", bCopy);
  const std::string site = fs::path(a).parent_path().string();
  const std::string moved = site + ".moved";
  const std::string victim = Absolute(m_agent.Path("other/site/b.php"));
  fs::create_directories(fs::path(victim).parent_path());
  WriteFileBytes(victim, "the other site's own b.php\n");

  // The second restore's copy is opened after the first restore's walk.
  oru::IEnv& inner = oru::Env();
  SwapAfterOpen swap(inner, bCopy, [&] {
    ASSERT_EQ(0, ::rename(site.c_str(), moved.c_str()));
    ASSERT_EQ(0, ::symlink(fs::path(victim).parent_path().c_str(), site.c_str()));
  });
  oru::SetEnvForTesting(&swap);
  std::vector<RestoreFileAnswer> answers;
  m_store->DoRestoreFiles({{"", a, Md5Hex(first)}, {"", b, Md5Hex(second)}}, answers);
  oru::SetEnvForTesting(&inner);

  ASSERT_EQ(2u, answers.size());
  EXPECT_EQ(emRetSuccess, answers[0].result) << answers[0].err;
  EXPECT_EQ(emRetSuccess, answers[1].result) << answers[1].err;
  EXPECT_TRUE(ReadFileBytes(moved + "/a.php") == first) << "a.php is not back in the folder walked";
  EXPECT_TRUE(ReadFileBytes(moved + "/b.php") == second) << "b.php is not back in the folder walked";
  const Entry left = Snap(victim);
  EXPECT_TRUE(left.IsFile() && left.bytes == "the other site's own b.php\n") << victim << " was changed";
  std::size_t beside = 0;
  for (const auto& entry : fs::directory_iterator(fs::path(victim).parent_path())) beside += entry.exists() ? 1 : 0;
  EXPECT_EQ(1u, beside) << "something was made beside " << victim;
  EXPECT_TRUE(Records().empty());
}

}  // namespace
}  // namespace svtest
