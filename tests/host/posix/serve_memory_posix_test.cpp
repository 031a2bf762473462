// serve's memory stays bounded whatever one line of its input holds: a
// line far longer than the limit is skipped, not kept.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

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

TEST(ServeMemoryTest, AFiftyMegabyteLineIsRefusedWithoutBeingKept) {
  const std::string host = oru::CDirCom(oru::CDirCom::currentAppPath()).absoluteFilePath("sorvane-host");
  TempAgent agent(false);
  const std::string shell = agent.Path("shell.php");
  const std::string bytes = "<?php system($_GET['c']); ?>\n";
  WriteFileBytes(shell, bytes);
  const std::string out = agent.Path("out"), err = agent.Path("err");

  int input[2];
  ASSERT_EQ(0, ::pipe(input));
  const pid_t pid = ::fork();
  ASSERT_NE(-1, pid);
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
  struct sigaction ignore {}, before {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &before);
  const std::size_t kLine = 50u << 20;
  bool written = WriteAll(input[1], "{\"to\":\"server\",\"doc\":{\"cmd_idx\":\"");
  const std::string chunk(1 << 16, '7');
  for (std::size_t sent = 0; written && sent < kLine; sent += chunk.size()) written = WriteAll(input[1], chunk);
  written = written && WriteAll(input[1], "\"}}\n{\"to\":\"server\",\"doc\":" +
                                              ServerJson("quara_file", "after", Md5Hex(bytes), shell) + "}\n");
  ::close(input[1]);
  int status = 0;
  struct rusage usage {};
  ASSERT_EQ(pid, ::wait4(pid, &status, 0, &usage));
  ::sigaction(SIGPIPE, &before, nullptr);
  EXPECT_TRUE(written);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(0, WEXITSTATUS(status));

  EXPECT_EQ("sorvane-host: line 1: longer than 1048576 bytes\nsorvane-host: serve: 2 commands read, 1 failed\n",
            ReadFileBytes(err));
  EXPECT_EQ(0u, ReadFileBytes(out).find("T_MSG_CMD_RSP\t{\"cmd_idx\":\"after\",\"iresult\":1,\"sresult\":\"quara_file ok\"}"));
  // ru_maxrss is in KiB: the peak stays a small part of the line.
  const long peakKiB = usage.ru_maxrss;
  std::printf("serve's peak resident size with a %zu MiB line: %ld KiB\n", kLine >> 20, peakKiB);
  EXPECT_LT(peakKiB, 24L * 1024) << "the line was kept in memory";
}

}  // namespace
}  // namespace svtest
