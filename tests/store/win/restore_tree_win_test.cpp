#include <filesystem>

#include "platform/common/file_permission.h"
#include "store/store_fixture.h"

namespace fs = std::filesystem;

namespace svtest {
namespace {

using RestoreTreeTest = StoreTest;

TEST_F(RestoreTreeTest, EveryRecreatedLevelCarriesTheSavedDescription) {
  const std::string bytes = Pattern(9000, 40);
  const std::string path = MakeFile("tree/a/b/c/f.php", bytes);
  CFilePermission permission;
  const std::string saved = permission.GetFilePermissionDescp(path);
  ASSERT_EQ(0u, saved.find("O:")) << saved;
  std::string err;
  ASSERT_TRUE(m_store->DoQuaraFile("", path, Md5Hex(bytes), err)) << err;
  ASSERT_EQ(saved, Records()[0].permission);
  fs::remove_all(m_agent.Path("www/tree/a"));

  // What the platform gives back for a directory that was given the file's
  // description directly (Wine builds its answer from the Unix mode; real
  // Windows keeps the text as set).
  const std::string control = m_agent.Path("control");
  fs::create_directory(control);
  ASSERT_TRUE(permission.RecoverFilePermission(control, saved));
  const std::string expected = permission.GetFilePermissionDescp(control);
  ASSERT_FALSE(expected.empty());

  ASSERT_EQ(emRetSuccess, m_store->DoRestoreFile("", path, Md5Hex(bytes), err)) << err;
  EXPECT_EQ(bytes, ReadFileBytes(path));
  for (const char* level : {"www/tree/a", "www/tree/a/b", "www/tree/a/b/c"}) {
    const std::string got = permission.GetFilePermissionDescp(m_agent.Path(level));
    EXPECT_EQ(expected, got) << level;
  }
  if (!RunningUnderWine()) {
    EXPECT_EQ(saved, permission.GetFilePermissionDescp(path));
  }
}

}  // namespace
}  // namespace svtest
