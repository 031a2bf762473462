/*
 * Runs the handle closer against a simulated system, one table row per situation, and compares the
 * handles closed, in order, with the row's list. For each row a new World installs its SimWinOps,
 * the row's setup adds handles or failures to it, and the closer, given only a path, then works on
 * that simulation. The checks after the call are the same for each row, so the rows that expect no
 * closing still test that handles and memory are given back.
 */
#include "files/file_handle_closer.h"

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/sim_win_ops.h"

namespace svtest {

// GoogleTest looks this up through the argument's namespace, so it has to stay outside the unnamed
// namespace below.
void PrintTo(const SimHandleId& id, std::ostream* os) { *os << id.pid << ":0x" << std::hex << id.value; }

namespace {

// All different, so that a serial points to one drive; only the last row breaks this, by giving E
// the serial of D.
const std::uint32_t kSerialA = 0xA0A0, kSerialB = 0xB0B0, kSerialC = 0xC0C0, kSerialD = 0xD0D0;

// Processes 100, 200 and 300 let their handles be duplicated, 400 refuses;
// the drives are A to D. The target is C:\data\a.txt.
struct World {
  World() {
    for (std::uint32_t pid : {100u, 200u, 300u}) sim.AddProcess(pid);
    sim.AddProcess(400, true);
    sim.AddDrive('A', kSerialA);
    sim.AddDrive('B', kSerialB);
    sim.AddDrive('C', kSerialC);
    sim.AddDrive('D', kSerialD);
    winops::SetWinOpsForTesting(&sim);
  }
  // Runs before the member sim is destroyed, so the installed pointer does not outlive the
  // simulation.
  ~World() { winops::SetWinOpsForTesting(nullptr); }
  SimWinOps sim;
};

const std::u16string kTarget = u"\\data\\a.txt";

// Keeps the target's drive and name whatever is asked for, so a handle made here can be passed
// over only for its kind, emptiness or access.
SimObject Of(SimKind kind, bool empty = false, bool readAccess = true) {
  SimObject object = SimFile('C', kTarget);
  object.kind = kind;
  object.empty = empty;
  object.readAccess = readAccess;
  return object;
}

struct Case {
  const char* name;
  std::string path;
  std::function<void(SimWinOps&)> setup;
  std::vector<SimHandleId> closed;  // in this order, and nothing else
};

TEST(HandleCloser, ClosesExactlyTheOtherProcessesHandlesOnTheFile) {
  // The setups capture this by reference, which holds because they all run before the test body
  // ends.
  const SimObject target = SimFile('C', kTarget);
  // The plain case that most rows vary: process 100 holds the target as 0x40.
  const auto held = [&target](SimWinOps& s) { s.AddHandle(100, 0x40, target); };
  // That case, then something that gets in the way of the search.
  const auto heldThen = [&held](std::function<void(SimWinOps&)> hindrance) {
    // The hindrance is copied because the parameter is gone once heldThen returns; held lives as
    // long as the table and can stay a reference.
    return [&held, hindrance](SimWinOps& s) {
      held(s);
      hindrance(s);
    };
  };
  // In the rows for drives A and B the handle matches the path in both drive and name, so the
  // empty list shows that these letters alone rule it out. For "C:" the handle's name is empty,
  // just like the rest of the path, so only the length stops a match.
  const Case cases[] = {
      {"exact path", "C:\\data\\a.txt", held, {{100, 0x40}}},
      {"path shorter than 3 bytes", "C:", [](SimWinOps& s) { s.AddHandle(100, 0x40, SimFile('C', u"")); }, {}},
      {"forward slashes", "C:/data/a.txt", held, {{100, 0x40}}},
      {"lower-case drive letter, rest in other case", "c:\\DATA\\A.Txt", held, {{100, 0x40}}},
      {"drive A", "A:\\a.txt", [](SimWinOps& s) { s.AddHandle(100, 0x40, SimFile('A', u"\\a.txt")); }, {}},
      {"drive B", "b:\\a.txt", [](SimWinOps& s) { s.AddHandle(100, 0x40, SimFile('B', u"\\a.txt")); }, {}},
      // Each of these names, from its third character on, the handle's file:
      // only the drive test keeps them apart.
      {"UNC path", "\\\\srv\\a.txt", [](SimWinOps& s) { s.AddHandle(100, 0x40, SimFile('C', u"srv\\a.txt")); }, {}},
      {"relative path", "Cd\\data\\a.txt", held, {}},
      {"same name on another drive", "D:\\data\\a.txt", held, {}},
      {"own process's handles untouched",
       "C:\\data\\a.txt",
       [&](SimWinOps& s) {
         s.AddHandle(SimWinOps::kOwnPid, 0x40, target);
         s.AddHandle(100, 0x44, target);
       },
       {{100, 0x44}}},
      {"prefix and longer paths",
       "C:\\data\\a.txt",
       [&](SimWinOps& s) {
         // One name is the start of the target's and the next continues it, so a comparison that
         // stops at the shorter length would close a wrong handle.
         s.AddHandle(100, 0x40, SimFile('C', u"\\data\\a"));
         s.AddHandle(100, 0x44, SimFile('C', u"\\data\\a.txt.bak"));
         s.AddHandle(100, 0x48, target);
       },
       {{100, 0x48}}},
      {"directory, pipe, device, empty file, no read access",
       "C:\\data\\a.txt",
       [&](SimWinOps& s) {
         s.AddHandle(100, 0x40, Of(SimKind::Directory));
         s.AddHandle(100, 0x44, Of(SimKind::Pipe));
         s.AddHandle(100, 0x48, Of(SimKind::Device));
         s.AddHandle(100, 0x4C, Of(SimKind::File, true));
         s.AddHandle(100, 0x50, Of(SimKind::File, false, false));
         // A handle that does qualify, in another process, shows that the search goes on after the
         // five it must skip.
         s.AddHandle(200, 0x40, target);
       },
       {{200, 0x40}}},
      {"refusing process beside a cooperating one",
       "C:\\data\\a.txt",
       [&](SimWinOps& s) {
         s.AddHandle(400, 0x40, target);
         s.AddHandle(100, 0x40, target);
       },
       {{100, 0x40}}},
      {"handles of several processes, by pid then value",
       "C:\\data\\a.txt",
       [&](SimWinOps& s) {
         // Added out of order on purpose: the expected list is sorted by pid and value, not by
         // time of adding.
         s.AddHandle(300, 0x40, target);
         s.AddHandle(100, 0x48, target);
         s.AddHandle(200, 0x40, target);
         s.AddHandle(100, 0x24, target);
       },
       {{100, 0x24}, {100, 0x48}, {200, 0x40}, {300, 0x40}}},
      {"table larger than the first buffer",
       "C:\\data\\a.txt",
       [&](SimWinOps& s) {
         // The target after them, beyond what the first buffer holds.
         for (winops::Handle v = 4; v <= 4 * 600; v += 4) s.AddHandle(300, v, Of(SimKind::Pipe));
         s.AddHandle(100, 0x40, target);
       },
       {{100, 0x40}}},
      {"table outgrows the second buffer",
       "C:\\data\\a.txt",
       heldThen([](SimWinOps& s) { s.GrowTableAfterFirstQuery(1000); }),
       {}},
      {"table cannot be read", "C:\\data\\a.txt", heldThen([](SimWinOps& s) { s.FailTableQueries(); }), {}},
      {"table buffer cannot be allocated", "C:\\data\\a.txt", heldThen([](SimWinOps& s) { s.FailAllocation(1); }), {}},
      {"value reused for another file before closing",
       "C:\\data\\a.txt",
       [&](SimWinOps& s) {
         s.AddHandle(100, 0x40, target);
         s.AddHandle(100, 0x44, target);
         // 0x40 matches during the search but is b.txt by the time of closing, so the closer has
         // to look again before it closes; 0x44 is unchanged and still goes.
         s.ReuseHandleAfterSearch(100, 0x40, SimFile('C', u"\\other\\b.txt"));
       },
       {{100, 0x44}}},
      {"two drives with one serial: the first listed wins",
       "E:\\x.txt",
       [](SimWinOps& s) {
         s.AddDrive('E', kSerialD);
         // The handle's serial leads to D, listed before E, so its file counts as D:\x.txt and
         // does not match the path.
         s.AddHandle(100, 0x40, SimFile('E', u"\\x.txt"));
       },
       {}},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World world;
    SimWinOps& sim = world.sim;
    c.setup(sim);

    // True is expected even where the table cannot be read or memory runs out, so the result does
    // not tell whether a handle was closed; the list below does.
    EXPECT_TRUE(CFileHandleCloser().CloseFileHandles(c.path));

    EXPECT_EQ(c.closed, sim.Closed());
    EXPECT_EQ(0u, sim.OutstandingHandles());
    EXPECT_EQ(0u, sim.OutstandingBlocks());
    EXPECT_EQ(0, sim.BadReleases());
    EXPECT_EQ(0, sim.UnguardedNameQueries());
    // The own process must not even be opened, which the list of closed handles could not show.
    for (const auto& call : sim.OpenProcessCalls()) EXPECT_NE(SimWinOps::kOwnPid, call.pid);
  }
}

}  // namespace
}  // namespace svtest
