// serve's memory stays bounded whatever one line of its input holds: a
// line far longer than the limit is skipped, not kept.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/oru/dir_com.h"
#include "support/temp_agent.h"
#include "support/test_text.h"

namespace svtest {
namespace {

bool WriteAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

struct ServeRun {
  bool written = false;
  int status = -1;
  long peakKiB = 0;  // VmHWM of the program, once it has answered
  std::string out, err;
};

// The peak resident size of the process's memory since its exec, in KiB.
// (wait4's ru_maxrss would count the test's own pages, which the child
// shares between fork and exec.)
long PeakKiB(pid_t pid) {
  const std::string status = ReadFileBytes("/proc/" + std::to_string(pid) + "/status");
  const std::size_t at = status.find("VmHWM:");
  return at == std::string::npos ? 0 : std::strtol(status.c_str() + at + 6, nullptr, 10);
}

// Runs `serve` with the input that `feed` writes into its pipe; once its
// output holds `answered`, it has read all of that, and its peak is read
// before its input ends.
template <typename Feed>
ServeRun RunServe(const std::string& host, const TempAgent& agent, const std::string& answered, Feed feed) {
  ServeRun run;
  const std::string out = agent.Path("out"), err = agent.Path("err");
  int input[2];
  if (::pipe(input) != 0) return run;
  const pid_t pid = ::fork();
  if (pid == -1) return run;
  if (pid == 0) {
    const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (o < 0 || e < 0 || ::dup2(input[0], 0) < 0 || ::dup2(o, 1) < 0 || ::dup2(e, 2) < 0) ::_exit(127);
    ::close(input[1]);
    std::vector<std::string> args = {host, "--agent-dir", agent.AgentDir(), "serve"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    ::execv(host.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(input[0]);
  // A dead child must fail the test, not end it with SIGPIPE.
  struct sigaction ignore {
  }, before{};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &before);
  run.written = feed(input[1]);
  for (int i = 0; i < 600 && ReadFileBytes(out).find(answered) == std::string::npos; ++i) ::usleep(100 * 1000);
  run.peakKiB = PeakKiB(pid);
  ::close(input[1]);
  ::waitpid(pid, &run.status, 0);
  ::sigaction(SIGPIPE, &before, nullptr);
  run.out = ReadFileBytes(out);
  run.err = ReadFileBytes(err);
  return run;
}

TEST(ServeMemoryTest, AFiftyMegabyteLineIsRefusedWithoutBeingKept) {
  const std::string host = oru::CDirCom(oru::CDirCom::currentAppPath()).absoluteFilePath("sorvane-host");
  TempAgent agent(false);
  const std::string shell = agent.Path("shell.php");
  const std::string bytes = "<?php system($_GET['c']); ?>\n";
  WriteFileBytes(shell, bytes);
  const std::string command =
      "{\"to\":\"server\",\"doc\":" + ServerJson("quara_file", "after", Md5Hex(bytes), shell) + "}\n";

  // What the program costs anyway, with this build's allocator and runtime.
  const std::string reply = "T_MSG_CMD_RSP\t{\"cmd_idx\":\"after\"";
  const ServeRun baseline = RunServe(host, agent, reply, [&](int fd) { return WriteAll(fd, command); });
  ASSERT_TRUE(WIFEXITED(baseline.status)) << baseline.err;
  ASSERT_GT(baseline.peakKiB, 0);

  const std::size_t kLine = 50u << 20;
  WriteFileBytes(shell, bytes);  // quarantined by the first run
  const ServeRun run = RunServe(host, agent, reply, [&](int fd) {
    bool written = WriteAll(fd, "{\"to\":\"server\",\"doc\":{\"cmd_idx\":\"");
    const std::string chunk(1 << 16, '7');
    for (std::size_t sent = 0; written && sent < kLine; sent += chunk.size()) written = WriteAll(fd, chunk);
    return written && WriteAll(fd, "\"}}\n" + command);
  });
  EXPECT_TRUE(run.written);
  ASSERT_TRUE(WIFEXITED(run.status));
  EXPECT_EQ(0, WEXITSTATUS(run.status));
  EXPECT_EQ("sorvane-host: line 1: longer than 1048576 bytes\nsorvane-host: serve: 2 commands read, 1 failed\n",
            run.err);
  EXPECT_EQ(0u, run.out.find("T_MSG_CMD_RSP\t{\"cmd_idx\":\"after\",\"iresult\":1,\"sresult\":\"quara_file ok\"}"))
      << run.out;
  // The line adds a small part of its size at most.
  std::printf("serve's peak resident size: %ld KiB, %ld KiB with a %zu MiB line\n", baseline.peakKiB, run.peakKiB,
              kLine >> 20);
  EXPECT_LT(run.peakKiB, baseline.peakKiB + 12L * 1024) << "the line was kept in memory";
}

}  // namespace
}  // namespace svtest
