// The restore's side of acting with a user's rights, on either platform: a
// wrapper of the file-system seam says that another user can change the
// file's folder, and the restore must then go on with that user's rights
// (Linux: the user's file-system identity; Windows: an access check of the
// folder's DACL for the user), be refused what that user may not do in a
// folder of the agent's own, say which folder refused, keep record, copy
// and white list, and end with the agent's own rights again.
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

class OtherUsersFolder final : public ForwardingEnv {
 public:
  explicit OtherUsersFolder(oru::IEnv& inner) : ForwardingEnv(inner) {}

  std::string folder;  // the folder another user can change
  std::vector<oru::FsUser> actedAs;

  static oru::FsUser User() {
    oru::FsUser user;
    user.agent = false;
    user.uid = 65534;
    user.gid = 65534;
#ifdef _WIN32
    user.sid = "S-1-5-21-1-2-3-1001";
#endif
    return user;
  }

  int ChangersOf(const oru::CFsHandle& dir, oru::FolderChangers& who) override {
    const int err = ForwardingEnv::ChangersOf(dir, who);
    if (err == 0 && !folder.empty() && std::filesystem::path(dir.path()) == std::filesystem::path(folder)) {
      who.kind = oru::FolderChangers::OneUser;
      who.user = User();
    }
    return err;
  }
  int ActAs(const oru::FsUser& user) override {
    actedAs.push_back(user);
    return ForwardingEnv::ActAs(user);
  }
};

class ActingUserTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    m_inner = &oru::Env();
    m_wrapper = std::make_unique<OtherUsersFolder>(*m_inner);
    oru::SetEnvForTesting(m_wrapper.get());
  }
  void TearDown() override {
    oru::SetEnvForTesting(m_inner);
    StoreTest::TearDown();
  }
  oru::IEnv* m_inner = nullptr;
  std::unique_ptr<OtherUsersFolder> m_wrapper;
};

TEST_F(ActingUserTest, WhatTheUserMayNotDoInTheAgentsFolderIsRefusedAndSaysWhere) {
  const std::string bytes = Pattern(3000, 91);
  const std::string path = MakeFile("site/uploads/shell.php", bytes);
  std::string err;
  ASSERT_TRUE(m_store->DoQuaraFile("", path, Md5Hex(bytes), err)) << err;
  const std::vector<std::string> copies = StoredNames(0);
  const std::string uploads = std::filesystem::path(path).parent_path().string();
  m_wrapper->folder = uploads;

  EXPECT_EQ(emRetFailed, m_store->DoRestoreFile("", path, Md5Hex(bytes), err));
  EXPECT_EQ(0u, err.rfind("restore refused: ", 0)) << err;
  EXPECT_NE(std::string::npos, err.find(uploads)) << err;
  EXPECT_FALSE(PathExists(path));
  EXPECT_EQ(1u, Records().size());
  EXPECT_EQ(copies, StoredNames(0));
  EXPECT_FALSE(CSingleton<CWhiteList>::GetInstance()->IsPathInWhiteList(path, ""));
  // The user's rights were taken, and the agent's own came back last.
  ASSERT_FALSE(m_wrapper->actedAs.empty());
  EXPECT_EQ(OtherUsersFolder::User(), m_wrapper->actedAs.front());
  EXPECT_TRUE(m_wrapper->actedAs.back().agent);
  // The store's own files are still the agent's to write.
  ASSERT_TRUE(m_store->DoQuaraFile("", MakeFile("site/other.php", bytes), Md5Hex(bytes), err)) << err;
}

}  // namespace
}  // namespace svtest
