#include "fleet/support/nats_cluster.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "fleet/support/nats_client.h"
#include "wire/conf.h"
#include "wire/layout.h"

namespace svtest::fleet {

namespace w = sorvane::fleet::wire;

namespace {

using Clock = std::chrono::steady_clock;

// Below Linux's ephemeral range, so that no outgoing connection takes one.
constexpr int kLowestBase = 10000;
constexpr int kBaseSlots = 900;
constexpr int kSlotWidth = 20;

// bind or connect on 127.0.0.1:port with a socket of its own.
bool LoopbackTcp(int port, int (*call)(int, const sockaddr*, socklen_t)) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = call(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

bool CanBind(int port) { return LoopbackTcp(port, ::bind); }

bool JetStreamReady(const std::vector<std::string>& urls, const ClientIdentity& who) {
  std::unique_ptr<NatsClient> client = NatsClient::Connect(urls, who, nullptr);
  if (!client) return false;
  jsAccountInfo* info = nullptr;
  jsErrCode code = static_cast<jsErrCode>(0);
  natsStatus s = js_GetAccountInfo(&info, client->js(), nullptr, &code);
  jsAccountInfo_Destroy(info);
  return s == NATS_OK;
}

}  // namespace

bool PortAccepts(int port) { return LoopbackTcp(port, ::connect); }

int FindFreeBase(int nodes) {
  static int calls = 0;
  const int start = static_cast<int>(::getpid()) * 7 + 131 * calls++;
  for (int attempt = 0; attempt < kBaseSlots; ++attempt) {
    const int base = kLowestBase + ((start + attempt * 37) % kBaseSlots) * kSlotWidth;
    bool free = true;
    for (int k = 0; k < nodes && free; ++k) free = CanBind(base + k) && CanBind(base + w::kRoutePortOffset + k);
    if (free) return base;
  }
  return 0;
}

NatsCluster::NatsCluster(std::string fleet_dir, int nodes, int base)
    : dir_(std::move(fleet_dir)), nodes_(nodes), base_(base), pids_(static_cast<std::size_t>(nodes), 0) {}

NatsCluster::~NatsCluster() { StopAll(); }

std::vector<std::string> NatsCluster::Urls() const {
  std::vector<std::string> urls;
  for (int k = 1; k <= nodes_; ++k) urls.push_back("tls://127.0.0.1:" + std::to_string(ClientPort(k)));
  return urls;
}

std::string NatsCluster::Log(int k) const {
  std::ifstream in(w::NodeDir(dir_, k) + ".log");
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool NatsCluster::StartNode(int k, int timeout_seconds) {
  if (Running(k)) return true;
  const std::string conf = w::NodeConfPath(dir_, k);
  const std::string log = w::NodeDir(dir_, k) + ".log";
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) {
    error_ = "cannot fork";
    return false;
  }
  if (pid == 0) {
    // Dies with the test program, however that ends.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) _exit(127);
    int in = ::open("/dev/null", O_RDONLY);
    int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (in < 0 || out < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(out, 2) < 0) _exit(127);
    ::execlp("nats-server", "nats-server", "-c", conf.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  pids_[static_cast<std::size_t>(k - 1)] = pid;
  const auto deadline = Clock::now() + std::chrono::seconds(timeout_seconds);
  while (Clock::now() < deadline) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      pids_[static_cast<std::size_t>(k - 1)] = 0;
      error_ = "node " + std::to_string(k) + " ended at its start:\n" + Log(k);
      return false;
    }
    if (PortAccepts(ClientPort(k))) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  error_ = "node " + std::to_string(k) + " did not listen in time:\n" + Log(k);
  return false;
}

bool NatsCluster::Start(int timeout_seconds) {
  for (int k = 1; k <= nodes_; ++k) {
    if (!StartNode(k)) return false;
  }
  const ClientIdentity management = ManagementIdentity(dir_);
  const auto deadline = Clock::now() + std::chrono::seconds(timeout_seconds);
  while (Clock::now() < deadline) {
    if (JetStreamReady(Urls(), management)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  error_ = "JetStream not ready in time:\n" + Log(1);
  return false;
}

void NatsCluster::Stop(int k, int signal) {
  pid_t& pid = pids_[static_cast<std::size_t>(k - 1)];
  if (pid <= 0) return;
  ::kill(pid, signal);
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (Clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  pid = 0;
}

void NatsCluster::StopNode(int k) { Stop(k, SIGTERM); }
void NatsCluster::KillNode(int k) { Stop(k, SIGKILL); }

void NatsCluster::StopAll() {
  for (int k = 1; k <= nodes_; ++k) StopNode(k);
}

}  // namespace svtest::fleet
