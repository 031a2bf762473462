/*
 * Quarantines a file, deletes three of the folders above it and restores it, then compares the
 * owner, mode and ACL of the file and of each recreated folder with what the file had. AddReader
 * puts one extra ACL entry on the file beforehand, and Read collects the attributes afterwards.
 */
#include <sys/acl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <acl/libacl.h>

#include <filesystem>

#include "store/store_fixture.h"

namespace fs = std::filesystem;

namespace svtest {
namespace {

struct Stat {
  mode_t mode;
  uid_t uid;
  gid_t gid;
  std::string acl;  // the extended access ACL in short text, "" when none
};

Stat Read(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(0, ::stat(path.c_str(), &st)) << path;
  Stat out{st.st_mode & 07777, st.st_uid, st.st_gid, ""};
  acl_t acl = acl_get_file(path.c_str(), ACL_TYPE_ACCESS);
  // acl_equiv_mode gives 1 only when the ACL holds more than the mode bits can express, so acl
  // stays empty for a plain file.
  if (acl != nullptr && acl_equiv_mode(acl, nullptr) == 1) {
    char* text = acl_to_any_text(acl, nullptr, ',', TEXT_ABBREVIATE | TEXT_NUMERIC_IDS);
    if (text != nullptr) out.acl = text;
    acl_free(text);
  }
  acl_free(acl);
  return out;
}

bool AddReader(const std::string& path, const char* entry) {
  acl_t acl = acl_from_text(entry);
  // A named user entry needs a mask entry, which acl_calc_mask adds; without it the ACL is not
  // valid to set. False makes the test leave out its ACL checks.
  const bool ok = acl != nullptr && acl_calc_mask(&acl) == 0 && acl_set_file(path.c_str(), ACL_TYPE_ACCESS, acl) == 0;
  acl_free(acl);
  return ok;
}

using RestoreTreeTest = StoreTest;

TEST_F(RestoreTreeTest, EveryRecreatedLevelCarriesTheSavedDescription) {
  // Only root can give a file away; anyone else keeps their own ids.
  const bool root = geteuid() == 0;
  const uid_t uid = root ? 1234 : geteuid();
  const gid_t gid = root ? 5678 : getegid();
  const std::string bytes = Pattern(9000, 40);
  const std::string path = MakeFile("tree/a/b/c/f.php", bytes);
  ASSERT_EQ(0, ::chown(path.c_str(), uid, gid));
  ASSERT_EQ(0, ::chmod(path.c_str(), 0640));
  const bool withAcl = AddReader(path, "u::rw-,u:4321:r--,g::r--,o::---");
  std::string err;
  ASSERT_TRUE(m_store->DoQuaraFile("", path, Md5Hex(bytes), err)) << err;
  fs::remove_all(m_agent.Path("www/tree/a"));

  ASSERT_EQ(emRetSuccess, m_store->DoRestoreFile("", path, Md5Hex(bytes), err)) << err;
  EXPECT_EQ(bytes, ReadFileBytes(path));
  const Stat file = Read(path);
  EXPECT_EQ(0640u, file.mode & 0777u);
  EXPECT_EQ(uid, file.uid);
  EXPECT_EQ(gid, file.gid);
  if (withAcl) {
    EXPECT_NE(std::string::npos, file.acl.find("u:4321:r--")) << file.acl;
  }

  // Search permission wherever the file grants read: its owner can reach it.
  for (const char* level : {"www/tree/a", "www/tree/a/b", "www/tree/a/b/c"}) {
    SCOPED_TRACE(level);
    const Stat dir = Read(m_agent.Path(level));
    // Each read bit brings a search bit: 6, 4, 0 becomes 7, 5, 0.
    EXPECT_EQ(0750u, dir.mode & 0777u);
    EXPECT_EQ(uid, dir.uid);
    EXPECT_EQ(gid, dir.gid);
    if (withAcl) {
      EXPECT_NE(std::string::npos, dir.acl.find("u:4321:r-x")) << dir.acl;
    }
  }
  // The level that existed is not touched.
  EXPECT_EQ(::getuid(), Read(m_agent.Path("www/tree")).uid);
}

}  // namespace
}  // namespace svtest
