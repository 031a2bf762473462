// replies: what an agent published on its reply subject, one line a reply,
// once or followed until a signal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>

#include "fleet/support/agent_pull.h"
#include "fleet/support/fleet_fixture.h"
#include "support/temp_agent.h"
#include "wire/names.h"
#include "wire/reply_id.h"

namespace w = sorvane::fleet::wire;
using namespace svtest::fleet;

namespace {

// A provisioned fleet with web-1 connected under its own certificate, so that tests can publish
// replies as that agent and read them back through the program.
class FleetReplies : public FleetFixture {
 protected:
  void SetUp() override {
    FleetFixture::SetUp();
    // A failed ASSERT in the base SetUp returns only from that function, so this one has to stop
    // by itself.
    if (HasFatalFailure()) return;
    ASSERT_EQ(Fleet({"provision"}).exitCode, 0);
    agent_ = ConnectAgent("web-1");
    ASSERT_TRUE(agent_);
    auto key = w::ReplyIdKey::FromKeyFile(AgentIdentity(dir_, "web-1").key);
    ASSERT_TRUE(key) << key.error();
    reply_ids_.emplace(std::move(key).value());
  }
  void TearDown() override {
    // Closes the agent's connection before the base class tears down its own part.
    agent_.reset();
    FleetFixture::TearDown();
  }

  // As the agent publishes a reply: headers, and the stream's acknowledgement.
  void PublishReply(const std::string& command, int k, const std::string& type, const std::string& body) {
    natsMsg* raw = nullptr;
    ASSERT_EQ(
        natsMsg_Create(&raw, w::ReplySubject("web-1").c_str(), nullptr, body.data(), static_cast<int>(body.size())),
        NATS_OK);
    // js_PublishMsg does not take over the message, so this handle frees it, also when an ASSERT
    // below returns early.
    MsgPtr msg(raw);
    // The id follows from the command and `k`, so publishing the same pair twice repeats the id
    // and the stream drops the second copy.
    natsMsgHeader_Set(raw, std::string(w::kHeaderMsgId).c_str(), reply_ids_->MessageId(command, k).c_str());
    natsMsgHeader_Set(raw, std::string(w::kHeaderCommand).c_str(), command.c_str());
    // An empty type leaves the header out altogether, which is how a test makes a message that is
    // not a reply.
    if (!type.empty()) natsMsgHeader_Set(raw, std::string(w::kHeaderType).c_str(), type.c_str());
    jsPubAck* ack = nullptr;
    // A repeat is still acknowledged with NATS_OK and only marked as a duplicate, so this holds
    // for dropped messages too.
    ASSERT_EQ(js_PublishMsg(&ack, agent_->js(), raw, nullptr, nullptr), NATS_OK);
    jsPubAck_Destroy(ack);
  }

  std::unique_ptr<NatsClient> agent_;
  // Optional because the key file can be read only once SetUp has a fleet.
  std::optional<w::ReplyIdKey> reply_ids_;
};

// sorvane-fleet replies --follow, its output in a file, until it is
// signalled.
class FollowRun {
 public:
  FollowRun(const std::string& dir, const std::string& agent, const std::string& out) : out_(out) {
    pid_ = ::fork();
    if (pid_ == 0) {
      int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int null = ::open("/dev/null", O_RDWR);
      // _exit ends the child without running the exit handlers or flushing the buffers it copied
      // from the test process.
      if (fd < 0 || null < 0 || ::dup2(null, 0) < 0 || ::dup2(fd, 1) < 0) _exit(127);
      ::execl(FleetProgram(), FleetProgram(), "--fleet", dir.c_str(), "replies", agent.c_str(), "--follow",
              static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~FollowRun() {
    // StopWith sets `pid_` to 0 once it has reaped the child, as the system may give that number
    // to another process.
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  // Waits until the output holds `lines` lines.
  std::string WaitForLines(std::size_t lines) {
    std::string text;
    // Gives up after about ten seconds and returns what there is, so that the caller's comparison
    // shows the difference.
    for (int i = 0; i < 200; ++i) {
      text = svtest::ReadFileBytes(out_);
      if (static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) >= lines) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return text;
  }
  // The exit code after `signal`, -1 if it did not end in time.
  int StopWith(int signal) {
    ::kill(pid_, signal);
    int status = 0;
    for (int i = 0; i < 200; ++i) {
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = 0;
        // Death by the signal itself also gives -1, so a result of 0 means that the program caught
        // the signal and exited normally.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return -1;
  }

 private:
  std::string out_;
  pid_t pid_ = 0;
};

}  // namespace

TEST_F(FleetReplies, PrintsTheAgentsRepliesInOrderOneALine) {
  svtest::ProgramRun run = Fleet({"replies", "web-1"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "");

  PublishReply("web-1.1", 0, "quarantine", R"({"ret":0})");
  PublishReply("web-1.1", 1, "warning", "two\nlines\tand a tab");
  PublishReply("web-1.2", 0, "", R"({"untyped":1})");  // not a reply
  PublishReply("web-2.1", 0, "quarantine", "{}");      // not web-1's command
  PublishReply("seq:17", 0, "refused", "bad signature");
  PublishReply("web-1.1", 0, "quarantine", R"({"ret":0})");  // a repeat: the stream drops it
  run = Fleet({"replies", "web-1"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // Control bytes in a body are printed as \x0a and \x09, so a reply stays on one line and its
  // tabs cannot be taken for field separators.
  EXPECT_EQ(run.out,
            "web-1.1\tquarantine\t{\"ret\":0}\n"
            "web-1.1\twarning\ttwo\\x0alines\\x09and a tab\n"
            "seq:17\trefused\tbad signature\n");
  // All of the replies above went out on web-1's subject, so web-2 has none, not even the one that
  // names web-2.1.
  run = Fleet({"replies", "web-2"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "");
}

TEST_F(FleetReplies, FollowPrintsNewRepliesUntilSignalled) {
  PublishReply("web-1.1", 0, "quarantine", "first");
  std::string expected = "web-1.1\tquarantine\tfirst\n";
  std::size_t lines = 1;
  // The signal's number goes into the command id, so the two rounds publish different ids and
  // neither reply is dropped. The second run starts by printing the two replies already stored,
  // then the third.
  for (int signal : {SIGTERM, SIGINT}) {
    FollowRun follow(dir_, "web-1", root_ + "/follow.out");
    EXPECT_EQ(follow.WaitForLines(lines), expected);
    const std::string command = "web-1." + std::to_string(signal);
    PublishReply(command, 0, "restore", "after " + command);
    expected += command + "\trestore\tafter " + command + "\n";
    EXPECT_EQ(follow.WaitForLines(++lines), expected);
    EXPECT_EQ(follow.StopWith(signal), 0) << signal;
  }
}
