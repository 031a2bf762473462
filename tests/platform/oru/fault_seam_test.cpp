/*
 * Tests the fault injector that other tests build on: FaultSeam counts the file operations of the
 * selected kinds and makes the k-th one fail with a given code. The tests arm it, run real
 * CFileCom, CFileUtil and directory calls in a scratch folder, and compare the count and the
 * reported error with what reached the disk. Arm starts the count afresh and Disarm stops it. The
 * numbers expected follow from the exact order of calls, so adding or removing a call shifts which
 * one fails.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "oru_test_util.h"
#include "platform/oru/dir_com.h"
#include "platform/oru/file_com.h"
#include "platform/oru/file_util.h"
#include "support/fault_seam.h"
#include "support/temp_agent.h"

using orutest::LastError;
using svtest::FaultSeam;

namespace {

// An odd code that no real call here would produce.
constexpr int kCode = 4242;

class FaultSeamTest : public orutest::ScratchDir {};

// Success needs both the return value and the reported length, so a write that claims success
// without writing the byte still counts as failed.
bool WriteByte(oru::CFileCom& f, char c) {
  std::uint32_t done = 0;
  return f.write(&c, 1, done) && done == 1;
}

}  // namespace

TEST_F(FaultSeamTest, TheKthMatchingOperationFailsOnceWithTheCode) {
  oru::CFileCom f(At("w"));
  ASSERT_TRUE(f.open(oru::FileComReadWrite));
  // With k = 3 the writes of a and b pass, c fails, and d passes again.
  FaultSeam fault(3, kCode, FaultSeam::OpWrite);
  EXPECT_EQ(fault.Code(), kCode);
  EXPECT_TRUE(WriteByte(f, 'a'));
  EXPECT_TRUE(WriteByte(f, 'b'));
  EXPECT_FALSE(fault.Fired());

  // Clearing the last error and starting done at 99 ensures that the values checked below were set
  // by the failing write itself.
  orutest::SetLastErrorTo(0);
  std::uint32_t done = 99;
  const char c = 'c';
  EXPECT_FALSE(f.write(&c, 1, done));
  EXPECT_EQ(done, 0u);
  EXPECT_EQ(f.getError(), kCode);
  EXPECT_EQ(LastError(), kCode);
  EXPECT_TRUE(fault.Fired());

  EXPECT_TRUE(WriteByte(f, 'd'));  // fired once, never again
  // The failed write is counted too: a, b, c and d make four.
  EXPECT_EQ(fault.Count(), 4);
  f.close();
  // The byte c never reached the file and left no gap.
  EXPECT_EQ(svtest::ReadFileBytes(At("w")), "abd");
}

TEST_F(FaultSeamTest, OnlySelectedKindsAreCounted) {
  svtest::WriteFileBytes(At("r"), "xyz");
  // Kinds combine as flags. The open, the read and the write below are not selected, so they leave
  // the count at 0.
  FaultSeam fault(1, kCode, FaultSeam::OpRemove | FaultSeam::OpFlush);
  oru::CFileCom f(At("r"));
  ASSERT_TRUE(f.open(oru::FileComReadWrite));
  char buf[3];
  std::uint32_t done = 0;
  ASSERT_TRUE(f.read(buf, 3, done));
  ASSERT_TRUE(WriteByte(f, 'q'));
  EXPECT_EQ(fault.Count(), 0);
  EXPECT_FALSE(f.flush());
  EXPECT_EQ(fault.Count(), 1);
  EXPECT_TRUE(f.remove());  // the one fault went to the flush
  EXPECT_EQ(fault.Count(), 2);

  // Without a list of kinds all the operations below count, and the count starts again from 0. The
  // limit of 1000 is far out of reach, so nothing fails.
  fault.Arm(1000, kCode);
  oru::CFileCom g(At("s"));
  ASSERT_TRUE(g.open(oru::FileComReadWrite));         // open
  ASSERT_TRUE(WriteByte(g, 'a'));                     // write
  ASSERT_TRUE(g.flush());                             // flush
  // Reading the permissions is not counted; setting them is the fourth operation.
  ASSERT_TRUE(g.SetPermissions(g.GetPermissions()));  // permission
  EXPECT_EQ(fault.Count(), 4);

  fault.Disarm();
  ASSERT_TRUE(WriteByte(g, 'b'));
  EXPECT_EQ(fault.Count(), 4);  // nothing is counted once disarmed
}

TEST_F(FaultSeamTest, EachOperationKindFailsWithoutTouchingTheFileSystem) {
  struct Case {
    const char* name;
    FaultSeam::Op op;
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

  // All cases share one file and one open reader, so each failure must leave them intact for the
  // next. The read case also checks that the failed read did not move the position: the repeat
  // still returns the whole content.
  const Case cases[] = {
      {"open", FaultSeam::OpOpen, [&] { return oru::CFileCom(At("new")).open(oru::FileComReadWrite); },
       [&] { return !svtest::PathExists(At("new")); }},
      {"read", FaultSeam::OpRead, [&] { return reader.read(buf, 7, done); },
       [&] { return done == 0 && reader.read(buf, 7, done) && std::string(buf, 7) == "content"; }},
      {"write", FaultSeam::OpWrite, [&] { return reader.write("zz", 2, done); },
       [&] { return svtest::ReadFileBytes(At("file")) == "content"; }},
      {"flush", FaultSeam::OpFlush, [&] { return reader.flush(); }, [] { return true; }},
      {"CFileCom::remove", FaultSeam::OpRemove, [&] { return oru::CFileCom(At("file")).remove(); },
       [&] { return svtest::PathExists(At("file")); }},
      {"RemoveFile", FaultSeam::OpRemove, [&] { return oru::CFileUtil::RemoveFile(At("file")); },
       [&] { return svtest::PathExists(At("file")); }},
      {"mkdir", FaultSeam::OpMkdir, [&] { return dir.mkdir("d1"); }, [&] { return !svtest::PathExists(At("d1")); }},
      {"mkpath", FaultSeam::OpMkdir, [&] { return dir.mkpath("d2"); }, [&] { return !svtest::PathExists(At("d2")); }},
      {"MakeDirPath", FaultSeam::OpMkdir, [&] { return oru::CDirUtil::MakeDirPath(At("d3")); },
       [&] { return !svtest::PathExists(At("d3")); }},
      {"SetPermissions", FaultSeam::OpPermission,
       [&] { return oru::CFileCom(At("file")).SetPermissions(perms & ~0x2222u); },
       [&] { return oru::CFileCom(At("file")).GetPermissions() == perms; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every other kind armed too would fire first if the action used one.
    FaultSeam fault(1, kCode, c.op);
    orutest::SetLastErrorTo(0);
    EXPECT_FALSE(c.action());
    EXPECT_EQ(LastError(), kCode);
    EXPECT_TRUE(fault.Fired());
    // Exactly one operation of the kind per action; a hidden retry would raise the count.
    EXPECT_EQ(fault.Count(), 1);
    // Some checks go through the same file calls, so the seam is off before they run.
    fault.Disarm();
    EXPECT_TRUE(c.untouched());
  }
}

TEST_F(FaultSeamTest, MkpathSpendsOneOperationPerCreatedLevel) {
  oru::CDirCom dir(m_dir);
  FaultSeam fault(2, kCode, FaultSeam::OpMkdir);
  // Creating a is the first operation and passes, creating b is the second and fails, and c is
  // never tried. What was made before the failure stays.
  EXPECT_FALSE(dir.mkpath("a/b/c"));
  EXPECT_EQ(LastError(), kCode);
  EXPECT_EQ(fault.Count(), 2);
  EXPECT_TRUE(oru::CDirUtil::IsDir(At("a")));
  EXPECT_FALSE(svtest::PathExists(At("a/b")));

  // The levels that exist already cost nothing.
  fault.Arm(1000, kCode, FaultSeam::OpMkdir);
  EXPECT_TRUE(dir.mkpath("a/b/c"));
  // a is there from the failed attempt, so only b and c are counted.
  EXPECT_EQ(fault.Count(), 2);
}
