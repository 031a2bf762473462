// Four host processes restore one record of one store at once, as four
// consoles asking together would: one puts the file back, the others
// answer what is true then (the file is back, or there is no record, or
// a process that started late finds the file at its path and is refused),
// and none fails or leaves a staging file behind.
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "host/run_program.h"
#include "platform/oru/algorithm_util.h"
#include "platform/oru/dir_com.h"
#include "platform/oru/file_info.h"
#include "support/temp_agent.h"
#include "support/test_text.h"

namespace fs = std::filesystem;

namespace svtest {
namespace {

const std::string& Host() {
  static const std::string host =
      oru::CDirCom(oru::CDirCom::currentAppPath()).absoluteFilePath(std::string("sorvane-host") + ExecutableSuffix());
  return host;
}

// The "sresult" of the reply a run printed ("" when there is none).
std::string Sresult(const std::string& out) {
  const std::string key = "\"sresult\":\"";
  const std::string::size_type at = out.find(key);
  if (at == std::string::npos) return "";
  const std::string::size_type end = out.find('"', at + key.size());
  return out.substr(at + key.size(), end - at - key.size());
}

TEST(RestoreProcesses, FourRestoresOfOneRecordAtOnceAllAnswerWhatIsTrue) {
  ASSERT_TRUE(PathExists(Host()));
  const int kRounds = 12, kProcesses = 4;
  TempAgent agent;
  std::map<std::string, int> answers;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    // Large enough that the restores overlap.
    const std::string bytes = Pattern(4 * 1024 * 1024, 800u + static_cast<unsigned>(round));
    const std::string md5 = Md5Hex(bytes);
    const std::string path =
        oru::CFileInfo(agent.Path("www/site/f" + std::to_string(round) + ".php")).absoluteFilePath();
    fs::create_directories(fs::path(path).parent_path());
    WriteFileBytes(path, bytes);
    const ProgramRun quarantined =
        RunProgram(Host(), {"--agent-dir", agent.AgentDir(), "quarantine", path, md5}, "", agent.Path(""));
    ASSERT_EQ(0, quarantined.exitCode) << quarantined.err;
    ASSERT_FALSE(PathExists(path));

    std::vector<ProgramRun> runs(kProcesses);
    std::vector<std::thread> threads;
    for (int i = 0; i < kProcesses; ++i) {
      const std::string scratch = agent.Path("run" + std::to_string(i));
      fs::create_directories(scratch);
      threads.emplace_back([&, i, scratch] {
        runs[static_cast<std::size_t>(i)] =
            RunProgram(Host(), {"--agent-dir", agent.AgentDir(), "restore", path, md5}, "", scratch);
      });
    }
    for (std::thread& t : threads) t.join();
    for (const ProgramRun& run : runs) {
      // One that starts after the file is back is refused before the
      // store is asked, and says so: that is true too.
      if (run.err == "sorvane-host: restore: a file stands at " + path + "; nothing restored (--force replaces it)\n") {
        ++answers["refused: a file stands at the path"];
        EXPECT_EQ("", run.out);
        continue;
      }
      const std::string answer = Sresult(run.out);
      ++answers[answer];
      EXPECT_TRUE(answer == "restore_file ok" || answer == "restore_file record not found") << run.out << run.err;
      EXPECT_NE(std::string::npos, run.out.find("\"iresult\":1")) << run.out;
    }
    EXPECT_EQ(bytes, ReadFileBytes(path));
    for (const auto& entry : fs::directory_iterator(fs::path(path).parent_path())) {
      EXPECT_NE('~', entry.path().filename().string()[0]) << "a staging file is left: " << entry.path();
    }
    const ProgramRun list = RunProgram(Host(), {"--agent-dir", agent.AgentDir(), "list"}, "", agent.Path(""));
    EXPECT_EQ(std::string::npos, list.out.find(path)) << "the record stays: " << list.out;
  }
  std::cout << "[ answers ] " << kRounds << " rounds of " << kProcesses << " restores:";
  for (const auto& [text, count] : answers) std::cout << " \"" << text << "\" x" << count << ";";
  std::cout << std::endl;
}

}  // namespace
}  // namespace svtest
