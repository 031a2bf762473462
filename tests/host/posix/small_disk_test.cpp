// sorvane-host on a store whose disk is nearly full, for real: a loop-mounted
// ext4 image with 1 KiB blocks and a tmpfs, filled to leave a little free.
// Whatever is left, the program ends on its own (no signal), answers every
// command with ok or with an error that says why, and loses no file.
#include <sys/statvfs.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "host/run_program.h"
#include "platform/oru/dir_com.h"
#include "support/small_fs_posix.h"
#include "support/temp_agent.h"
#include "support/test_text.h"

namespace fs = std::filesystem;

namespace svtest {
namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

// The parts of a reply line, "TYPE\t{...}".
std::string Member(const std::string& line, const std::string& name) {
  const std::string key = "\"" + name + "\":";
  const std::size_t at = line.find(key);
  if (at == std::string::npos) return "<none>";
  std::size_t from = at + key.size();
  if (line[from] != '"') return line.substr(from, line.find_first_of(",}", from) - from);
  const std::size_t end = line.find('"', from + 1);
  return line.substr(from + 1, end - from - 1);
}

class SmallDiskTest : public ::testing::Test {
 protected:
  static std::string HostProgram() {
    return oru::CDirCom(oru::CDirCom::currentAppPath())
        .absoluteFilePath(std::string("sorvane-host") + ExecutableSuffix());
  }
  ProgramRun Host(const std::string& agent, const std::vector<std::string>& args, const std::string& input = "") {
    std::vector<std::string> all = {"--agent-dir", agent};
    all.insert(all.end(), args.begin(), args.end());
    return RunProgram(m_host, all, input, m_scratch.Root());
  }

  // One store on a fresh file system that leaves `freeKiB` free: a
  // quarantine and a restore of one file in one serve, then, with the
  // space given back, the file must be at its path or come back whole.
  void RunWithFree(SmallFs::Kind kind, std::uint64_t freeKiB) {
    SCOPED_TRACE("free KiB " + std::to_string(freeKiB));
    const std::string where = m_scratch.Path("fs" + std::to_string(m_round++));
    fs::create_directories(where);
    SmallFs disk(kind, 4096, where);
    if (!disk.Mounted()) GTEST_SKIP() << disk.Why();
    if (kind == SmallFs::Kind::kExt4OneKiBlocks) {
      struct statvfs st;
      ASSERT_EQ(0, ::statvfs(disk.Dir().c_str(), &st));
      ASSERT_EQ(1024u, st.f_bsize);
    }
    const std::string agent = disk.Dir() + "/agent";
    const std::string path = agent + "/www/shell.php";
    fs::create_directories(agent + "/www");
    WriteFileBytes(path, m_bytes);
    ASSERT_EQ(0, Host(agent, {"cleanup"}).exitCode) << "the store is set up while there is room";
    ASSERT_TRUE(disk.LeaveFree(freeKiB));

    const ProgramRun run =
        Host(agent, {"serve"},
             "{\"to\":\"server\",\"doc\":" + ServerJson("quara_file", "q", m_md5, path) + "}\n" +
                 "{\"to\":\"server\",\"doc\":" + ServerJson("restore_file", "r", m_md5, path) + "}\n");
    ASSERT_NE(-1, run.exitCode) << "killed by a signal, or never ended; free now " << disk.FreeKiB() << " KiB";
    if (run.exitCode == 3) {
      // The store could not be set up: said so, with the reason.
      EXPECT_NE(std::string::npos, run.err.find("could not be set up: ")) << run.err;
      EXPECT_EQ("", run.out);
    } else {
      ASSERT_EQ(0, run.exitCode) << run.err;
      std::vector<std::string> replies;
      for (const std::string& line : Lines(run.out)) {
        if (line.compare(0, 14, "T_MSG_CMD_RSP\t") == 0) replies.push_back(line);
      }
      ASSERT_EQ(2u, replies.size()) << run.out;
      for (const std::string& reply : replies) {
        const std::string result = Member(reply, "iresult");
        const std::string text = Member(reply, "sresult");
        if (result == "1") {
          // With no block left for the removal's holding folder the file
          // is taken frozen at its name, on record.
          const std::string frozen = "quara_file ok, the name could not be removed (";
          const bool takenFrozen = text.compare(0, frozen.size(), frozen) == 0 && text.size() > frozen.size() + 9 &&
                                   text.compare(text.size() - 9, 9, "), frozen") == 0;
          EXPECT_TRUE(text == "quara_file ok" || takenFrozen || text == "restore_file ok" ||
                      text == "restore_file record not found")
              << reply;
        } else {
          EXPECT_EQ("0", result) << reply;
          EXPECT_NE("", text) << reply;
        }
      }
    }

    // Nothing lost: with room again, the file is back, or comes back.
    fs::remove(disk.Dir() + "/filler-0");
    if (!fs::exists(path)) {
      const ProgramRun back = Host(agent, {"restore", path, m_md5});
      EXPECT_EQ(0, back.exitCode) << back.err;
      EXPECT_NE(std::string::npos, back.out.find("\"iresult\":1")) << back.out;
    }
    EXPECT_EQ(m_bytes, ReadFileBytes(path));
  }

  std::string m_host = HostProgram();
  TempAgent m_scratch{false};
  // A few KiB, its stored copy a few more: the sweep crosses both.
  const std::string m_bytes = Pattern(6000, 23);
  const std::string m_md5 = Md5Hex(m_bytes);
  int m_round = 0;
};

TEST_F(SmallDiskTest, OneKiBlockExt4NearlyFullGivesErrorsWithTextsNeverASignal) {
  for (std::uint64_t freeKiB = 0; freeKiB <= 120; freeKiB += 3) {
    RunWithFree(SmallFs::Kind::kExt4OneKiBlocks, freeKiB);
    if (HasFatalFailure() || IsSkipped()) return;
  }
}

TEST_F(SmallDiskTest, TmpfsNearlyFullGivesErrorsWithTextsNeverASignal) {
  for (std::uint64_t freeKiB = 0; freeKiB <= 90; freeKiB += 6) {
    RunWithFree(SmallFs::Kind::kTmpfs, freeKiB);
    if (HasFatalFailure() || IsSkipped()) return;
  }
}

// A group of restores with room for only some of its files at once: one at
// a time each restore gives back its copy's space before the next, so every
// file goes back; the group must put back every file as well.
TEST_F(SmallDiskTest, ARestoreGroupWithRoomForSomeOfItsFilesPutsEveryFileBack) {
  const std::string where = m_scratch.Path("group");
  fs::create_directories(where);
  SmallFs disk(SmallFs::Kind::kTmpfs, 16384, where);
  if (!disk.Mounted()) GTEST_SKIP() << disk.Why();
  const std::string agent = disk.Dir() + "/agent";
  std::string quarantines, restores;
  std::vector<std::pair<std::string, std::string>> files;
  for (int i = 0; i < 60; ++i) {
    const std::string path = agent + "/www/d" + std::to_string(i % 2) + "/f" + std::to_string(i) + ".php";
    fs::create_directories(fs::path(path).parent_path());
    files.emplace_back(path, Pattern(32 * 1024, 500u + static_cast<unsigned>(i)));
    WriteFileBytes(path, files.back().second);
    const std::string md5 = Md5Hex(files.back().second);
    const std::string index = std::to_string(i);
    quarantines += "{\"to\":\"server\",\"doc\":" + ServerJson("quara_file", index, md5, path) + "}\n";
    restores += "{\"to\":\"server\",\"doc\":" + ServerJson("restore_file", index, md5, path) + "}\n";
  }
  const ProgramRun taken = Host(agent, {"serve"}, quarantines);
  ASSERT_EQ(0, taken.exitCode) << taken.err;
  for (const auto& f : files) ASSERT_FALSE(fs::exists(f.first)) << f.first;
  // Room for about half the files: the others' space comes from the copies
  // of those put back first.
  ASSERT_TRUE(disk.LeaveFree(1024));

  const ProgramRun back = Host(agent, {"serve"}, restores);
  ASSERT_EQ(0, back.exitCode) << back.err;
  std::size_t ok = 0;
  for (const std::string& line : Lines(back.out)) {
    if (line.compare(0, 14, "T_MSG_CMD_RSP\t") != 0) continue;
    EXPECT_EQ("1", Member(line, "iresult")) << line;
    ok += Member(line, "iresult") == "1" ? 1 : 0;
  }
  EXPECT_EQ(files.size(), ok) << back.out;
  for (const auto& f : files) EXPECT_EQ(f.second, ReadFileBytes(f.first)) << f.first;
}

}  // namespace
}  // namespace svtest
