// Acting with another user's rights on Linux: the thread that takes them,
// and only that thread, creates as that user and is refused what that user
// may not do; back to the agent, everything is as before. And the calls a
// restore makes its folders with: a walk that stops at the first missing
// folder, a folder made and checked, a rename that replaces nothing.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <thread>
#include <vector>

#include "platform/oru/file_system.h"
#include "platform/oru/oru_test_util.h"

namespace {

using oru::CFsHandle;
using oru::FsUser;

oru::IFileSystem& Fs() { return oru::FileSystem(); }

constexpr std::uint32_t kWebUid = 65534;

// With agent false, ActAs takes the uid and gid given here; FsUser::Agent() is the way back.
FsUser Web() {
  FsUser user;
  user.agent = false;
  user.uid = kWebUid;
  user.gid = 65534;
  return user;
}

std::vector<gid_t> Groups() {
  std::vector<gid_t> groups(static_cast<std::size_t>(::getgroups(0, nullptr)));
  // Asking again with size 0 would only count the groups once more, so an empty list is returned
  // at once.
  if (groups.empty()) return groups;
  const int n = ::getgroups(static_cast<int>(groups.size()), groups.data());
  // The list is cut to what the second call really filled in; if that call fails (-1) it becomes
  // empty.
  groups.resize(static_cast<std::size_t>(n < 0 ? 0 : n));
  return groups;
}

// Needs root. The tests make their entries through m_root, a handle on the scratch folder opened
// with the agent's rights.
class FsIdentityTest : public orutest::ScratchDir {
 protected:
  void SetUp() override {
    // A skip here leaves m_dir empty, and gtest still runs TearDown, which therefore checks for
    // that.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: takes another user's rights";
    ScratchDir::SetUp();
    // Opened to everyone so that the web user can create here; chmod, unlike mkdir, is not
    // narrowed by the umask.
    ASSERT_EQ(0, ::chmod(m_dir.c_str(), 0777));
    ASSERT_EQ(0, Fs().OpenDirectory(m_dir, oru::FsLinks::FollowTrusted, nullptr, m_root));
  }
  void TearDown() override {
    // A failed ASSERT can leave this thread acting as the web user, so the agent's rights come
    // back before anything is cleaned up.
    Fs().ActAs(FsUser::Agent());
    m_root.reset();
    if (!m_dir.empty()) ScratchDir::TearDown();
  }
  uid_t OwnerOf(const std::string& name) {
    struct stat st {};
    EXPECT_EQ(0, ::lstat((m_dir + "/" + name).c_str(), &st)) << name;
    return st.st_uid;
  }
  CFsHandle m_root;
};

TEST_F(FsIdentityTest, OnlyTheActingThreadCreatesAsTheUserAndIsRefusedWhatTheUserMayNotDo) {
  const std::vector<gid_t> groupsBefore = Groups();
  // Made while still root and writable by its owner alone, so the web user must be refused in it.
  ASSERT_EQ(0, ::mkdir((m_dir + "/roots").c_str(), 0755));
  CFsHandle roots;
  ASSERT_EQ(0, Fs().OpenDirectory(m_dir + "/roots", oru::FsLinks::FollowTrusted, nullptr, roots));

  // Step 1 lets the other thread create its folder, step 2 says it has. The main thread keeps the
  // web user's rights throughout that time.
  std::atomic<int> step{0};
  // Started before ActAs: a Linux thread begins with its creator's credentials, so one started
  // later would be the web user from birth.
  std::thread other([&] {
    while (step.load() != 1) std::this_thread::yield();
    CFsHandle made;
    EXPECT_EQ(0, Fs().MakeDirectoryAt(m_root, "by-other-thread", made));
    step = 2;
  });
  ASSERT_EQ(0, Fs().ActAs(Web()));
  CFsHandle file, folder, refused;
  EXPECT_EQ(0, Fs().CreateFileAt(m_root, "by-user", file));
  EXPECT_EQ(0, Fs().MakeDirectoryAt(m_root, "folder-by-user", folder));
  // The handle was opened as the agent, yet creating through it is refused: the rights that count
  // are those at the time of the call.
  EXPECT_EQ(EACCES, Fs().CreateFileAt(roots, "denied", refused));
  EXPECT_EQ(EACCES, Fs().MakeDirectoryAt(roots, "denied", refused));
  step = 1;
  while (step.load() != 2) std::this_thread::yield();
  other.join();
  ASSERT_EQ(0, Fs().ActAs(FsUser::Agent()));
  CFsHandle after;
  EXPECT_EQ(0, Fs().CreateFileAt(roots, "by-agent", after));

  EXPECT_EQ(kWebUid, OwnerOf("by-user"));
  EXPECT_EQ(kWebUid, OwnerOf("folder-by-user"));
  EXPECT_EQ(0u, OwnerOf("by-other-thread")) << "another thread took the user's rights too";
  EXPECT_EQ(0u, OwnerOf("roots/by-agent"));
  EXPECT_EQ(groupsBefore, Groups());
  struct stat st {};
  ASSERT_EQ(0, ::stat((m_dir + "/folder-by-user").c_str(), &st));
  EXPECT_EQ(0700u, st.st_mode & 07777u) << "explicit mode, whatever the umask";
}

using FolderCallsTest = orutest::ScratchDir;

TEST_F(FolderCallsTest, TheWalkStopsAtTheFirstMissingFolderAndARenameReplacesNothing) {
  ASSERT_EQ(0, ::mkdir((m_dir + "/a").c_str(), 0755));
  CFsHandle deepest;
  std::vector<std::string> missing;
  // The call succeeds although the path is incomplete: deepest is the last folder that exists, and
  // missing lists the rest in path order, ready to be made one by one.
  ASSERT_EQ(0, Fs().OpenExistingDirectory(m_dir + "/a/b/c", oru::FsLinks::FollowTrusted, nullptr, deepest, missing));
  EXPECT_EQ(m_dir + "/a", deepest.path());
  EXPECT_EQ((std::vector<std::string>{"b", "c"}), missing);
  EXPECT_EQ(ENOENT,
            Fs().OpenExistingDirectory(m_dir + "/a/b/../c", oru::FsLinks::FollowTrusted, nullptr, deepest, missing));

  CFsHandle a, made;
  ASSERT_EQ(0, Fs().OpenDirectory(m_dir + "/a", oru::FsLinks::FollowTrusted, nullptr, a));
  ASSERT_EQ(0, Fs().MakeDirectoryAt(a, "new", made));
  ASSERT_EQ(0, ::mkdir((m_dir + "/there").c_str(), 0755));
  CFsHandle top;
  ASSERT_EQ(0, Fs().OpenDirectory(m_dir, oru::FsLinks::FollowTrusted, nullptr, top));
  // The target is an empty folder, which a plain rename would replace silently. After the refusal
  // "new" is still in place for the next rename.
  EXPECT_EQ(EEXIST, Fs().RenameAtNoReplace(a, "new", top, "there"));
  EXPECT_EQ(0, Fs().RenameAtNoReplace(a, "new", top, "moved"));
  // The empty folder goes only while its name names it.
  EXPECT_NE(0, Fs().RemoveFolderAt(top, "there", made));
  // The handle was opened as "new" and still refers to the same folder after the rename, so it
  // matches "moved" but not "there".
  EXPECT_EQ(0, Fs().RemoveFolderAt(top, "moved", made));
  struct stat st {};
  EXPECT_EQ(0, ::stat((m_dir + "/there").c_str(), &st));
}

}  // namespace
