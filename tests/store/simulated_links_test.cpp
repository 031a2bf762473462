// Links that a test cannot make on every platform (under Wine a junction or
// a link to a file cannot be created) played by a wrapper of the file-system
// seam: it answers as the platform answers for a reparse point of another
// user in a folder of the path, or a link at the file's name. The store must
// refuse both the same way everywhere.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/common/white_list.h"
#include "platform/oru/env.h"
#include "store/store_fixture.h"
#include "support/forwarding_env.h"

namespace svtest {
namespace {

// Forward slashes, no long-path mark, ASCII case folded: one spelling for
// the paths of either platform.
std::string Normal(std::string path) {
  std::replace(path.begin(), path.end(), '\\', '/');
  if (path.rfind("//?/", 0) == 0) path.erase(0, 4);
  for (char& c : path) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

bool Within(const std::string& path, const std::string& prefix) {
  const std::string p = Normal(path), q = Normal(prefix);
  return p == q || (p.size() > q.size() && p.compare(0, q.size(), q) == 0 && p[q.size()] == '/');
}

class PlantedLinks final : public ForwardingEnv {
 public:
  explicit PlantedLinks(oru::IEnv& inner) : ForwardingEnv(inner) {}

  std::string junction;  // a folder that is the web user's reparse point
  std::string fileLink;  // a file name that is a link

  int OpenDirectory(const std::string& path, oru::FsLinks links, oru::IFsCreateHook* create, oru::CFsHandle& dir,
                    std::string* where) override {
    if (!junction.empty() && links == oru::FsLinks::FollowTrusted && Within(path, junction)) {
      if (where != nullptr) *where = junction;
      return UntrustedLinkCode();
    }
    return ForwardingEnv::OpenDirectory(path, links, create, dir, where);
  }
  int OpenExistingDirectory(const std::string& path, oru::FsLinks links, oru::IFsWalkHook* hook, oru::CFsHandle& dir,
                            std::vector<std::string>& missing, std::string* where) override {
    if (!junction.empty() && links == oru::FsLinks::FollowTrusted && Within(path, junction)) {
      if (where != nullptr) *where = junction;
      return UntrustedLinkCode();
    }
    return ForwardingEnv::OpenExistingDirectory(path, links, hook, dir, missing, where);
  }
  int OpenFileAt(const oru::CFsHandle& dir, const std::string& name, Access access, oru::CFsHandle& file) override {
    if (IsFileLink(dir, name)) return NotAFileCode();
    return ForwardingEnv::OpenFileAt(dir, name, access, file);
  }
  int InfoAt(const oru::CFsHandle& dir, const std::string& name, oru::FsInfo& info) override {
    const int err = ForwardingEnv::InfoAt(dir, name, info);
    if (err == 0 && IsFileLink(dir, name)) info.kind = oru::FsInfo::Link;
    return err;
  }

 private:
  bool IsFileLink(const oru::CFsHandle& dir, const std::string& name) const {
    return !fileLink.empty() && Normal(oru::JoinPath(dir.path(), name)) == Normal(fileLink);
  }
};

class SimulatedLinksTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    m_inner = &oru::Env();
    m_planted = std::make_unique<PlantedLinks>(*m_inner);
    oru::SetEnvForTesting(m_planted.get());
  }
  void TearDown() override {
    oru::SetEnvForTesting(m_inner);
    StoreTest::TearDown();
  }
  // The tests' Env, which the scratch agent of StoreTest::SetUp installed.
  oru::IEnv* m_inner = nullptr;
  std::unique_ptr<PlantedLinks> m_planted;
};

TEST_F(SimulatedLinksTest, ARestoreThroughAnotherUsersReparsePointIsRefusedAndKeepsTheStore) {
  const std::string bytes = Pattern(3000, 71);
  const std::string path = MakeFile("site/uploads/shell.php", bytes);
  std::string err;
  ASSERT_TRUE(m_store->DoQuaraFile("", path, Md5Hex(bytes), err)) << err;
  const std::vector<std::string> copies = StoredNames(0);
  m_planted->junction = std::filesystem::path(path).parent_path().string();

  for (const bool byTime : {false, true}) {
    SCOPED_TRACE(byTime ? "restore by time" : "restore");
    if (byTime) {
      std::list<RestortByminResult> results;
      ASSERT_TRUE(m_store->RestoreByMins(60, true, results));
      ASSERT_EQ(1u, results.size());
      err = results.front().errmsg;
    } else {
      EXPECT_EQ(emRetFailed, m_store->DoRestoreFile("", path, Md5Hex(bytes), err));
    }
    EXPECT_EQ(0u, err.rfind("restore path goes through an untrusted link", 0)) << err;
    EXPECT_FALSE(PathExists(path));
    EXPECT_EQ(1u, Records().size());
    EXPECT_EQ(copies, StoredNames(0));
    EXPECT_FALSE(CSingleton<CWhiteList>::GetInstance()->IsPathInWhiteList(path, ""));
    EXPECT_TRUE(NothingLost(path, bytes));
  }
}

TEST_F(SimulatedLinksTest, ALinkAtTheNameIsNoFileToQuarantine) {
  const std::string bytes = Pattern(3000, 72);
  const std::string path = MakeFile("site/link.php", bytes);
  m_planted->fileLink = path;
  std::string err;
  emResotrOptRetCode code = emRetSuccess;
  EXPECT_FALSE(Probe().DoQuaraFilePri(0, path, Md5Hex(bytes), err, code));
  EXPECT_EQ(emRetFileNotFound, code);
  EXPECT_EQ("file not found", err);
  EXPECT_EQ(bytes, ReadFileBytes(path));
  EXPECT_TRUE(Records().empty());
  EXPECT_TRUE(StoredNames(0).empty());
}

}  // namespace
}  // namespace svtest
