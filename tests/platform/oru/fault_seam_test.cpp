#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "platform/oru/dir_com.h"
#include "platform/oru/file_com.h"
#include "platform/oru/file_util.h"
#include "support/fault_seam.h"
#include "support/temp_agent.h"
#include "oru_test_util.h"

using oru::CFaultSeam;
using orutest::LastError;

namespace {

// An odd code that no real call here would produce.
constexpr int kCode = 4242;

class FaultSeamTest : public orutest::ScratchDir {
 protected:
  void SetUp() override {
    if (!CFaultSeam::Enabled()) GTEST_SKIP() << "fault seam not compiled in";
    ScratchDir::SetUp();
  }
  void TearDown() override {
    CFaultSeam::Disarm();
    ScratchDir::TearDown();
  }
};

bool WriteByte(oru::CFileCom& f, char c) {
  std::uint32_t done = 0;
  return f.write(&c, 1, done) && done == 1;
}

}  // namespace

TEST_F(FaultSeamTest, TheKthMatchingOperationFailsOnceWithTheCode) {
  oru::CFileCom f(At("w"));
  ASSERT_TRUE(f.open(oru::FileComReadWrite));
  CFaultSeam::Arm(3, kCode, CFaultSeam::OpWrite);
  EXPECT_EQ(CFaultSeam::Code(), kCode);
  EXPECT_TRUE(WriteByte(f, 'a'));
  EXPECT_TRUE(WriteByte(f, 'b'));
  EXPECT_FALSE(CFaultSeam::Fired());

  orutest::SetLastErrorTo(0);
  std::uint32_t done = 99;
  const char c = 'c';
  EXPECT_FALSE(f.write(&c, 1, done));
  EXPECT_EQ(done, 0u);
  EXPECT_EQ(f.getError(), kCode);
  EXPECT_EQ(LastError(), kCode);
  EXPECT_TRUE(CFaultSeam::Fired());

  EXPECT_TRUE(WriteByte(f, 'd'));  // fired once, never again
  EXPECT_EQ(CFaultSeam::Count(), 4);
  f.close();
  EXPECT_EQ(svtest::ReadFileBytes(At("w")), "abd");
}

TEST_F(FaultSeamTest, OnlySelectedKindsAreCounted) {
  svtest::WriteFileBytes(At("r"), "xyz");
  CFaultSeam::Arm(1, kCode, CFaultSeam::OpRemove | CFaultSeam::OpFlush);
  oru::CFileCom f(At("r"));
  ASSERT_TRUE(f.open(oru::FileComReadWrite));
  char buf[3];
  std::uint32_t done = 0;
  ASSERT_TRUE(f.read(buf, 3, done));
  ASSERT_TRUE(WriteByte(f, 'q'));
  EXPECT_EQ(CFaultSeam::Count(), 0);
  EXPECT_FALSE(f.flush());
  EXPECT_EQ(CFaultSeam::Count(), 1);
  EXPECT_TRUE(f.remove());  // the one fault went to the flush
  EXPECT_EQ(CFaultSeam::Count(), 2);

  CFaultSeam::Arm(1000, kCode);
  oru::CFileCom g(At("s"));
  ASSERT_TRUE(g.open(oru::FileComReadWrite));  // open
  ASSERT_TRUE(WriteByte(g, 'a'));              // write
  ASSERT_TRUE(g.flush());                      // flush
  ASSERT_TRUE(g.SetPermissions(g.GetPermissions()));  // permission
  EXPECT_EQ(CFaultSeam::Count(), 4);

  CFaultSeam::Disarm();
  ASSERT_TRUE(WriteByte(g, 'b'));
  EXPECT_EQ(CFaultSeam::Count(), 4);  // nothing is counted once disarmed
}

TEST_F(FaultSeamTest, EachOperationKindFailsWithoutTouchingTheFileSystem) {
  struct Case {
    const char* name;
    CFaultSeam::Op op;
    std::function<bool()> action;     // must report failure
    std::function<bool()> untouched;  // the file system as it was
  };
  svtest::WriteFileBytes(At("file"), "content");
  oru::CFileCom reader(At("file"));
  ASSERT_TRUE(reader.open(oru::FileComReadWrite));
  const std::uint32_t perms = reader.GetPermissions();
  char buf[7];
  std::uint32_t done = 0;
  oru::CDirCom dir(m_dir);

  const Case cases[] = {
      {"open", CFaultSeam::OpOpen, [&] { return oru::CFileCom(At("new")).open(oru::FileComReadWrite); },
       [&] { return !svtest::PathExists(At("new")); }},
      {"read", CFaultSeam::OpRead, [&] { return reader.read(buf, 7, done); },
       [&] { return done == 0 && reader.read(buf, 7, done) && std::string(buf, 7) == "content"; }},
      {"write", CFaultSeam::OpWrite, [&] { return reader.write("zz", 2, done); },
       [&] { return svtest::ReadFileBytes(At("file")) == "content"; }},
      {"flush", CFaultSeam::OpFlush, [&] { return reader.flush(); }, [] { return true; }},
      {"CFileCom::remove", CFaultSeam::OpRemove, [&] { return oru::CFileCom(At("file")).remove(); },
       [&] { return svtest::PathExists(At("file")); }},
      {"RemoveFile", CFaultSeam::OpRemove, [&] { return oru::CFileUtil::RemoveFile(At("file")); },
       [&] { return svtest::PathExists(At("file")); }},
      {"mkdir", CFaultSeam::OpMkdir, [&] { return dir.mkdir("d1"); },
       [&] { return !svtest::PathExists(At("d1")); }},
      {"mkpath", CFaultSeam::OpMkdir, [&] { return dir.mkpath("d2"); },
       [&] { return !svtest::PathExists(At("d2")); }},
      {"MakeDirPath", CFaultSeam::OpMkdir, [&] { return oru::CDirUtil::MakeDirPath(At("d3")); },
       [&] { return !svtest::PathExists(At("d3")); }},
      {"SetPermissions", CFaultSeam::OpPermission,
       [&] { return oru::CFileCom(At("file")).SetPermissions(perms & ~0x2222u); },
       [&] { return oru::CFileCom(At("file")).GetPermissions() == perms; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every other kind armed too would fire first if the action used one.
    CFaultSeam::Arm(1, kCode, c.op);
    orutest::SetLastErrorTo(0);
    EXPECT_FALSE(c.action());
    EXPECT_EQ(LastError(), kCode);
    EXPECT_TRUE(CFaultSeam::Fired());
    EXPECT_EQ(CFaultSeam::Count(), 1);
    CFaultSeam::Disarm();
    EXPECT_TRUE(c.untouched());
  }
}

TEST_F(FaultSeamTest, MkpathSpendsOneOperationPerCreatedLevel) {
  oru::CDirCom dir(m_dir);
  CFaultSeam::Arm(2, kCode, CFaultSeam::OpMkdir);
  EXPECT_FALSE(dir.mkpath("a/b/c"));
  EXPECT_EQ(LastError(), kCode);
  EXPECT_EQ(CFaultSeam::Count(), 2);
  EXPECT_TRUE(oru::CDirUtil::IsDir(At("a")));
  EXPECT_FALSE(svtest::PathExists(At("a/b")));

  // The levels that exist already cost nothing.
  CFaultSeam::Arm(1000, kCode, CFaultSeam::OpMkdir);
  EXPECT_TRUE(dir.mkpath("a/b/c"));
  EXPECT_EQ(CFaultSeam::Count(), 2);
}
