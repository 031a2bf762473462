/*
 * Runs a table of file, folder, permission, attribute and database operations against a path
 * fence: each has to fail outside it, succeed inside, and succeed outside once it is lifted. SetUp
 * builds two alike trees before raising the fence, because it writes to both. The parameterized
 * test picks its operation by index and compares snapshots of the outside tree around the refused
 * call. The remaining tests ask the fence about spellings of a path and check that the white
 * list's own file obeys it.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "oru_test_util.h"
#include "platform/common/file_permission.h"
#include "platform/common/sqlite_db.h"
#include "platform/common/white_list.h"
#include "platform/oru/dir_com.h"
#include "platform/oru/enum_dir.h"
#include "platform/oru/file_com.h"
#include "platform/oru/file_util.h"
#include "platform/winops/win_ops.h"
#include "support/path_fence.h"
#include "support/temp_agent.h"

namespace {

// Two scratch directories side by side: the fence is confined to `inside`;
// `outside` holds a file with the same layout that must stay untouched.
class PathFenceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_inside = svtest::MakeTempDir();
    m_outside = svtest::MakeTempDir();
    for (const std::string& dir : {m_inside, m_outside}) {
      svtest::WriteFileBytes(dir + "/f", "bytes");
      svtest::WriteFileBytes(dir + "/g", "other");
      oru::CDirCom(dir).mkdir("d");
      svtest::WriteFileBytes(dir + "/d/e", "entry");
    }
    // Both files were made alike; the description fits either.
    m_descp = CFilePermission().GetFilePermissionDescp(m_inside + "/g");
    // Raised last: the writes to m_outside above have to happen while no fence stands.
    m_fence.emplace(m_inside);
  }
  void TearDown() override {
    // Lifted first, so that m_outside is removed without a fence in force. A test may have lifted
    // it already; resetting an empty optional does nothing.
    m_fence.reset();
    if (!m_inside.empty()) svtest::RemoveTree(m_inside);
    if (!m_outside.empty()) svtest::RemoveTree(m_outside);
  }

  // What an operation left behind in a directory of the fixture.
  static std::string Snapshot(const std::string& dir) {
    std::string out;
    // Besides what SetUp writes, the names cover what the operations would create: h, n, n/m and
    // x.db with its journal. A missing name is written as "-", so a created file changes the text
    // as much as a removed one.
    for (const char* name : {"f", "g", "d/e", "h", "n", "n/m", "x.db", "x.db-journal"}) {
      const std::string path = dir + "/" + name;
      out += std::string(name) + "=" + (svtest::PathExists(path) ? svtest::ReadFileBytes(path) : "-") + ";";
    }
    oru::CFileCom f(dir + "/f");
    out += "perm=" + std::to_string(f.GetPermissions());
    return out;
  }

  std::string m_inside, m_outside, m_descp;
  // The fence holds while this object lives, so tests lift it with reset() and move it with
  // emplace().
  std::optional<svtest::PathFence> m_fence;
};

// One operation on the fixture's directory `dir`; true when it succeeded.
struct Operation {
  // Also becomes the end of the gtest name, so it must be unique and made of letters and digits.
  const char* what;
  // Has to build its objects from `dir` on each call, since one test runs it on both trees.
  std::function<bool(const std::string& dir, const std::string& descp)> run;
  // SQLite reports its own code; the system's is not kept.
  bool leavesLastError = true;
};

using Dir = const std::string&;
using Descp = const std::string&;

// The suite's instantiation needs the table before any test body runs; a function-local static is
// built at the first call, whatever the order of initialization. SizeByName expects 5 because
// SetUp writes "bytes" into f.
const std::vector<Operation>& Operations() {
  static const std::vector<Operation> ops = {
      {"OpenForReading", [](Dir d, Descp) { return oru::CFileCom(d + "/f").open(oru::FileComReadOnly); }},
      {"OpenCreating", [](Dir d, Descp) { return oru::CFileCom(d + "/h").open(oru::FileComWriteOnly); }},
      {"SizeByName", [](Dir d, Descp) { return oru::CFileCom(d + "/f").size() == 5; }},
      {"Exists", [](Dir d, Descp) { return oru::CFileCom(d + "/f").exists(); }},
      {"IsFile", [](Dir d, Descp) { return oru::CFileUtil::IsFile(d + "/f"); }},
      {"IsDir", [](Dir d, Descp) { return oru::CDirUtil::IsDir(d + "/d"); }},
      {"ReadPermissionWord", [](Dir d, Descp) { return oru::CFileCom(d + "/f").GetPermissions() != 0; }},
      {"ChangePermissionWord",
       [](Dir d, Descp) {
         oru::CFileCom f(d + "/f");
         return f.SetPermissions(0x4444);
       }},
      {"RemoveByObject", [](Dir d, Descp) { return oru::CFileCom(d + "/f").remove(); }},
      {"RemoveByName", [](Dir d, Descp) { return oru::CFileUtil::RemoveFile(d + "/f"); }},
      {"RenameOver",
       [](Dir d, Descp) {
         int err = 0;
         return oru::CFileUtil::RenameOver(d + "/g", d + "/f", err);
       }},
      {"Mkdir", [](Dir d, Descp) { return oru::CDirCom(d).mkdir("n"); }},
      {"MakeDirPath", [](Dir d, Descp) { return oru::CDirUtil::MakeDirPath(d + "/n/m"); }},
      {"Enumerate",
       [](Dir d, Descp) {
         // SetUp put the entry e into d, so an empty first name means that the folder could not be
         // listed.
         oru::CEnumDirSimple dir(d + "/d");
         return !dir.GetNext().empty();
       }},
      {"OpenDatabase",
       [](Dir d, Descp) {
         CSqliteDb db;
         return db.Open(d + "/x.db");
       },
       false},
      {"ReadPermissionText", [](Dir d, Descp) { return !CFilePermission().GetFilePermissionDescp(d + "/f").empty(); }},
      {"ApplyPermissionText",
       [](Dir d, Descp descp) { return !descp.empty() && CFilePermission().RecoverFilePermission(d + "/f", descp); }},
      {"ReadAttributes",
       [](Dir d, Descp) {
         std::uint32_t attributes = 0;
         return winops::WinOps().GetFileAttributes(d + "/f", attributes);
       }},
      {"WriteAttributes",
       [](Dir d, Descp) {
         // Nothing set: FILE_ATTRIBUTE_NORMAL on Windows, no inode flag on Linux.
         return winops::WinOps().SetFileAttributes(d + "/f", orutest::IsWindows() ? 0x80 : 0);
       }},
  };
  return ops;
}

// Changes ASCII letters only and leaves other bytes alone, whatever the locale.
std::string Upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

class PathFenceOpTest : public PathFenceTest, public ::testing::WithParamInterface<std::size_t> {};

}  // namespace

TEST_P(PathFenceOpTest, RefusedOutsideAllowedInsideAndAfterLift) {
  const Operation& op = Operations()[GetParam()];
  const std::string before = Snapshot(m_outside);
  // Cleared after the snapshot, so that a code left by earlier calls cannot pass for the
  // refusal's.
  orutest::SetLastErrorTo(0);
  EXPECT_FALSE(op.run(m_outside, m_descp));
  if (op.leavesLastError) {
    EXPECT_EQ(orutest::LastError(), orutest::ErrAccessDenied());
  }
  EXPECT_EQ(Snapshot(m_outside), before);

  // The same operation on the twin tree shows that the place was refused, not the operation
  // itself.
  EXPECT_TRUE(op.run(m_inside, m_descp));

  m_fence.reset();
  // Works only if the refused attempt left its material in place: RemoveByName, for one, still
  // needs f.
  EXPECT_TRUE(op.run(m_outside, m_descp));
}

// Range leaves out its end, so the indexes run from 0 to size - 1 and a new table entry becomes a
// test without a change here.
INSTANTIATE_TEST_SUITE_P(EveryKind, PathFenceOpTest, ::testing::Range<std::size_t>(0, Operations().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& param) {
                           return std::string(Operations()[param.param].what);
                         });

TEST_F(PathFenceTest, ComparesTheNormalFormOfThePath) {
  const std::string name = oru::CDirCom(m_outside).absolutePath();
  // The trees are siblings, so this last component is enough to climb from one to the other:
  // in/d/../../out/f is out/f.
  const std::string base = name.substr(name.find_last_of("/\\") + 1);
  struct Case {
    std::string path;
    bool allowed;
  };
  const Case cases[] = {
      {m_inside, true},
      {m_inside + "/", true},
      {m_inside + "/d/../f", true},
      {m_inside + "/./d//e", true},
      {m_inside + "/d/../../" + base + "/f", false},  // climbs out
      {m_inside + "x/f", false},                      // a sibling sharing the prefix
      {m_outside + "/f", false},
      {Upper(m_inside) + "/f", orutest::IsWindows()},  // Windows names ignore case
      {"", true},                                      // names no file: the operation fails by itself
  };
  for (const Case& c : cases) EXPECT_EQ(m_fence->Allows(c.path), c.allowed) << c.path;

  // The system reads a name only up to a NUL; the text after it must not
  // bring a path outside back in.
  const std::string insideName = oru::CDirCom(m_inside).absolutePath();
  // Read as plain text, "out<NUL>" is one component that the ".." cancels, which leaves in/f,
  // inside the fence. The system would stop at the NUL and use m_outside.
  const std::string hidden =
      m_outside + std::string(1, '\0') + "/../" + insideName.substr(insideName.find_last_of("/\\") + 1) + "/f";
  EXPECT_FALSE(m_fence->Allows(hidden));
  EXPECT_FALSE(oru::CFileCom(hidden).open(oru::FileComReadOnly));
}

TEST_F(PathFenceTest, KeepsTheWhiteListFileInside) {
  // The list lives under the program's agent directory, here outside.
  svtest::TempAgent agent;
  CWhiteList* list = CSingleton<CWhiteList>::GetInstance();
  int err = 0;
  EXPECT_FALSE(list->AddPath(m_outside + "/f", "00112233445566778899aabbccddeeff", &err));
  EXPECT_NE(err, emWhiteListOk);
  EXPECT_FALSE(svtest::PathExists(CWhiteList::ListFilePath()));
  // SQLite's write-ahead log would lie beside the database, so its absence is checked too.
  EXPECT_FALSE(svtest::PathExists(CWhiteList::ListFilePath() + "-wal"));

  // Only the fence moves, to the agent's root. The path being added still lies outside it, so what
  // decides is where the list is stored, not what it names.
  m_fence.emplace(agent.Root());
  EXPECT_TRUE(list->AddPath(m_outside + "/f", "00112233445566778899aabbccddeeff", &err)) << err;
  EXPECT_TRUE(svtest::PathExists(CWhiteList::ListFilePath()));
}
