// A folder the seam holds is swapped for a link to another folder after it
// was opened (on real Windows a junction set on the held folder; under Wine
// the host side renames it away and puts a Unix link in its place). Every
// later step works relative to the handle, so nothing reaches the folder
// the link points to.
#include "platform/windows_api.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "../oru_test_util.h"
#include "platform/oru/file_system.h"
#include "platform/oru/string_util.h"
#include "support/temp_agent.h"
#include "wine_host.h"

namespace {

using oru::CFsHandle;
using oru::FsInfo;
using oru::FsLinks;
using oru::IFileSystem;

IFileSystem& Fs() { return oru::FileSystem(); }

std::wstring Long(const std::string& plain) { return L"\\\\?\\" + oru::CStringUtil::s2ws(plain); }
bool Exists(const std::string& plain) { return GetFileAttributesW(Long(plain).c_str()) != INVALID_FILE_ATTRIBUTES; }

// `rel` under `dir` with its folders.
void Put(const std::string& dir, const std::string& rel, const std::string& bytes) {
  const std::string path = dir + "/" + rel;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  svtest::WriteFileBytes(path, bytes);
}

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

class HeldFolderSwapTest : public orutest::ScratchDir {
 protected:
  void SetUp() override {
    ScratchDir::SetUp();
    m_base = orutest::Native(m_dir);
    if (orutest::UnixPathOf(m_base).empty()) GTEST_SKIP() << "needs Wine's host side to swap a held folder";
    Put(m_dir, "outside/victim.txt", "victim");
    Put(m_dir, "outside/c/inner.txt", "inner");
    m_outsideBefore = Outside();
  }
  std::string In(const std::string& rel) const { return m_base + "\\" + rel; }

  // On the host: the folder `rel` goes away under another name and a link
  // to outside\ takes its place.
  void SwapForLink(const std::string& rel) {
    const std::string folder = orutest::UnixPathOf(In(rel));
    const std::string outside = orutest::UnixPathOf(In("outside"));
    ASSERT_FALSE(folder.empty());
    ASSERT_TRUE(orutest::RunOnHost("mv " + Quoted(folder) + " " + Quoted(folder + ".gone") + " && ln -s " +
                                   Quoted(outside) + " " + Quoted(folder)));
    // By its name the folder now leads outside.
    ASSERT_TRUE(Exists(In(rel + "\\victim.txt")));
  }

  // What outside\ holds: names, and the victim's content.
  std::vector<std::string> Outside() const {
    std::vector<std::string> names;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(Long(In("outside\\*")).c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return names;
    do {
      char narrow[MAX_PATH * 2] = {};
      WideCharToMultiByte(CP_ACP, 0, data.cFileName, -1, narrow, sizeof narrow - 1, nullptr, nullptr);
      const std::string name(narrow);
      if (name != "." && name != "..") names.push_back(name);
    } while (FindNextFileW(find, &data));
    FindClose(find);
    std::sort(names.begin(), names.end());
    names.push_back(svtest::ReadFileBytes(At("outside/victim.txt")));
    return names;
  }

  std::string m_base;
  std::vector<std::string> m_outsideBefore;
};

TEST_F(HeldFolderSwapTest, EveryCallThroughTheHeldHandleStaysInItsFolder) {
  Put(m_dir, "a/b/staged", "agent's");
  Put(m_dir, "a/b/staged2", "agent's too");
  CFsHandle held;
  ASSERT_EQ(Fs().OpenDirectory(In("a\\b"), FsLinks::FollowTrusted, nullptr, held), 0);
  SwapForLink("a\\b");

  std::vector<std::string> names;
  const int listed = Fs().ListDir(held, names);

  EXPECT_TRUE(listed != 0 || std::find(names.begin(), names.end(), "victim.txt") == names.end()) << names.size();
  FsInfo info;
  const int looked = Fs().InfoAt(held, "victim.txt", info);
  EXPECT_TRUE(looked != 0 || info.kind == FsInfo::None) << info.kind;
  CFsHandle opened;
  EXPECT_NE(Fs().OpenFileAt(held, "victim.txt", IFileSystem::Access::Quarantine, opened), 0);
  opened.reset();
  CFsHandle created;
  Fs().CreateFileAt(held, "new.txt", created);
  created.reset();
  Fs().RenameAt(held, "staged", held, "victim.txt");
  Fs().RenameAtNoReplace(held, "staged2", held, "moved.txt");
  CFsHandle made;
  Fs().MakeDirectoryAt(held, "sub", made);
  made.reset();
  Fs().RemoveAt(held, "victim.txt");
  CFsHandle c;
  ASSERT_EQ(Fs().OpenDirectory(In("outside\\c"), FsLinks::Follow, nullptr, c), 0);
  Fs().RemoveFolderAt(held, "c", c);
  c.reset();
  held.reset();
  EXPECT_EQ(Outside(), m_outsideBefore);
}

// Runs `swap` once, the moment the walk made or entered the folder whose
// path ends in `suffix`.
class SwapOnce : public oru::IFsCreateHook, public oru::IFsWalkHook {
 public:
  SwapOnce(std::string suffix, std::function<void()> swap) : m_suffix(std::move(suffix)), m_swap(std::move(swap)) {}
  int OnCreated(const CFsHandle& dir) override { return Seen(dir); }
  int OnEntered(const CFsHandle& dir) override { return Seen(dir); }
  bool swapped = false;

 private:
  int Seen(const CFsHandle& dir) {
    const std::string& path = dir.path();
    if (!swapped && path.size() >= m_suffix.size() &&
        path.compare(path.size() - m_suffix.size(), m_suffix.size(), m_suffix) == 0) {
      swapped = true;
      m_swap();
    }
    return 0;
  }
  std::string m_suffix;
  std::function<void()> m_swap;
};

TEST_F(HeldFolderSwapTest, TheWalkMakesNoFolderBeyondASwappedOne) {
  SwapOnce hook("\\w\\b", [this] { SwapForLink("w\\b"); });
  CFsHandle deep;
  const int rc = Fs().OpenDirectory(In("w\\b\\d\\e"), FsLinks::FollowTrusted, &hook, deep);
  EXPECT_TRUE(hook.swapped);
  // Wine may answer for the folders made inside the one moved away or not
  // (its handle of the last one can fail later): either way nothing of
  // them is outside.
  (void)rc;
  deep.reset();
  EXPECT_EQ(Outside(), m_outsideBefore);
}

TEST_F(HeldFolderSwapTest, TheWalkOverExistingFoldersDoesNotEnterASwappedOne) {
  Put(m_dir, "a/b/own.txt", "own");
  SwapOnce hook("\\a\\b", [this] { SwapForLink("a\\b"); });
  CFsHandle dir;
  std::vector<std::string> missing;
  const int rc = Fs().OpenExistingDirectory(In("a\\b\\c"), FsLinks::FollowTrusted, &hook, dir, missing);
  EXPECT_TRUE(hook.swapped);
  if (rc == 0) {
    // outside\c is not what the walk reached: the held b has no c.
    EXPECT_EQ(missing, std::vector<std::string>{"c"});
    CFsHandle outsideC;
    ASSERT_EQ(Fs().OpenDirectory(In("outside\\c"), FsLinks::Follow, nullptr, outsideC), 0);
    FsInfo reached, other;
    ASSERT_EQ(Fs().InfoOf(dir, reached), 0);
    ASSERT_EQ(Fs().InfoOf(outsideC, other), 0);
    EXPECT_FALSE(reached.SameFileAs(other));
  }
  dir.reset();
  EXPECT_EQ(Outside(), m_outsideBefore);
}

}  // namespace
