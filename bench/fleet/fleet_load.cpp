// sorvane_fleet_load: the management's load for the fleet rows of
// scripts/bench. Signs every command of a file as sorvane-fleet send does,
// then publishes them (asynchronously, as fast as the stream takes them),
// and times each from its publication to its reply (T_MSG_CMD_RSP) on the
// reply stream's subjects.
//
//   sorvane_fleet_load FLEET COMMANDS OUT
//
// COMMANDS: one command a line, AGENT<tab>SEQ<tab>JSON. OUT gets JSON:
// commands, answered, seconds (first publication to last reply),
// per_second, p50_ms, p99_ms; "error" when not every command was answered.
#include <nats/nats.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "wire/conf.h"
#include "wire/layout.h"
#include "wire/names.h"
#include "wire/signature.h"

namespace w = sorvane::fleet::wire;
using Clock = std::chrono::steady_clock;

namespace {

// Filled by position in main, so the order of the members matters: agent, json, then seq, unlike
// the order in the file.
struct Command {
  std::string agent, json;
  std::uint64_t seq = 0;
};

// Shared by main and the NATS delivery thread, with lock guarding both maps. Both are keyed by
// message id: sent by the id main formats, answered by the id the reply's command header carries,
// and a latency comes from an id found in both.
struct Timings {
  std::mutex lock;
  std::condition_variable changed;
  std::map<std::string, Clock::time_point> sent, answered;
};

// Runs on a library thread. The time is taken before the lock, so waiting for main does not
// lengthen a latency, and emplace keeps the first reply when a command is answered twice. The
// callback owns msg and must destroy it whatever its type.
void OnReply(natsConnection* /*nc*/, natsSubscription* /*sub*/, natsMsg* msg, void* closure) {
  auto* t = static_cast<Timings*>(closure);
  const Clock::time_point now = Clock::now();
  const char* type = nullptr;
  const char* command = nullptr;
  if (natsMsgHeader_Get(msg, std::string(w::kHeaderType).c_str(), &type) == NATS_OK &&
      natsMsgHeader_Get(msg, std::string(w::kHeaderCommand).c_str(), &command) == NATS_OK &&
      std::string(type) == "T_MSG_CMD_RSP") {
    std::lock_guard<std::mutex> hold(t->lock);
    t->answered.emplace(command, now);
    t->changed.notify_all();
  }
  natsMsg_Destroy(msg);
}

// Leaves the reason in OUT as well as on stderr, so a reader of OUT finds JSON after a failure
// too; the result is main's exit code.
int Fail(const std::string& out, const std::string& why) {
  std::fprintf(stderr, "sorvane_fleet_load: %s\n", why.c_str());
  std::ofstream(out) << "{\"error\": \"" << why << "\"}\n";
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: sorvane_fleet_load FLEET COMMANDS OUT\n");
    return 2;
  }
  const std::string fleet = argv[1], out = argv[3];
  std::vector<Command> commands;
  {
    std::ifstream in(argv[2]);
    std::string line;
    while (std::getline(in, line)) {
      // For "a1<tab>7<tab>{}" a is 2 and b is 4. JSON is all that follows the second tab, so it
      // may hold tabs itself. With no tab at all, a + 1 wraps to 0 and b is npos too; such lines
      // are skipped.
      const std::size_t a = line.find('\t'), b = line.find('\t', a + 1);
      if (a == std::string::npos || b == std::string::npos) continue;
      commands.push_back({line.substr(0, a), line.substr(b + 1), std::stoull(line.substr(a + 1, b - a - 1))});
    }
  }
  const std::string mgmt = w::PathJoin(fleet, w::kManagementDir);
  auto signer = w::CommandSigner::FromPemFile(w::PathJoin(mgmt, w::kSignKeyFile));
  if (!signer.ok()) return Fail(out, signer.error());
  auto fleetConf = w::ReadFleetConf(w::PathJoin(fleet, w::kFleetConfFile));
  if (!fleetConf.ok()) return Fail(out, fleetConf.error());
  std::vector<std::string> urls;
  // The nodes listen on consecutive ports: with three nodes, port, port + 1 and port + 2.
  for (int k = 0; k < fleetConf->nodes; ++k) urls.push_back("tls://127.0.0.1:" + std::to_string(fleetConf->port + k));
  std::vector<const char*> servers;
  // These pointers borrow from urls, so they are taken only once urls has stopped growing.
  for (const std::string& u : urls) servers.push_back(u.c_str());

  natsOptions* opts = nullptr;
  natsConnection* nc = nullptr;
  jsCtx* js = nullptr;
  // Each step runs only if all before it succeeded, so s holds the first failure when it is tested
  // after the flush.
  natsStatus s = natsOptions_Create(&opts);
  if (s == NATS_OK) s = natsOptions_SetServers(opts, servers.data(), static_cast<int>(servers.size()));
  if (s == NATS_OK) s = natsOptions_SetSecure(opts, true);
  if (s == NATS_OK)
    s = natsOptions_LoadCATrustedCertificates(opts, w::PathJoin(w::PathJoin(fleet, w::kCaDir), "ca.pem").c_str());
  if (s == NATS_OK) {
    s = natsOptions_LoadCertificatesChain(opts, w::PathJoin(mgmt, w::kCertFile).c_str(),
                                          w::PathJoin(mgmt, w::kKeyFile).c_str());
  }
  if (s == NATS_OK) s = natsConnection_Connect(&nc, opts);
  jsOptions jo;
  jsOptions_Init(&jo);
  // At most 2048 publishes may await the stream's acknowledgement; beyond that, publishing stalls.
  jo.PublishAsync.MaxPending = 2048;
  if (s == NATS_OK) s = natsConnection_JetStream(&js, nc, &jo);
  Timings timings;
  natsSubscription* sub = nullptr;
  if (s == NATS_OK) s = natsConnection_Subscribe(&sub, nc, std::string(w::kReplySubjects).c_str(), &OnReply, &timings);
  // No limit on queued messages or bytes, so a burst of replies is not dropped while OnReply
  // catches up.
  if (s == NATS_OK) s = natsSubscription_SetPendingLimits(sub, -1, -1);
  // The round trip makes sure the server has handled the subscription before the first command
  // goes out; a reply sent earlier would be missed.
  if (s == NATS_OK) s = natsConnection_Flush(nc);
  if (s != NATS_OK) return Fail(out, std::string("cannot connect: ") + natsStatus_GetText(s));

  // Signed before the clock starts: a command is sent once it is signed.
  std::vector<std::string> signatures;
  for (const Command& c : commands) {
    auto signature = signer->Sign(c.agent, c.seq, c.json);
    if (!signature.ok()) return Fail(out, signature.error());
    signatures.push_back(signature.value());
  }
  const Clock::time_point first = Clock::now();
  for (std::size_t i = 0; i < commands.size(); ++i) {
    const Command& c = commands[i];
    const std::string* signature = &signatures[i];
    const std::string id = w::FormatMessageId(c.agent, c.seq);
    natsMsg* msg = nullptr;
    s = natsMsg_Create(&msg, w::CommandSubject(c.agent).c_str(), nullptr, c.json.data(),
                       static_cast<int>(c.json.size()));
    if (s == NATS_OK) s = natsMsgHeader_Set(msg, std::string(w::kHeaderMsgId).c_str(), id.c_str());
    if (s == NATS_OK) s = natsMsgHeader_Set(msg, std::string(w::kHeaderAgent).c_str(), c.agent.c_str());
    if (s == NATS_OK) s = natsMsgHeader_Set(msg, std::string(w::kHeaderSeq).c_str(), std::to_string(c.seq).c_str());
    if (s == NATS_OK) s = natsMsgHeader_Set(msg, std::string(w::kHeaderSignature).c_str(), signature->c_str());
    {
      // Noted before the publish, because the reply can arrive before the call returns. A stall
      // inside the publish therefore counts towards the latency.
      std::lock_guard<std::mutex> hold(timings.lock);
      timings.sent[id] = Clock::now();
    }
    if (s == NATS_OK) s = js_PublishMsgAsync(js, &msg, nullptr);
    // A successful publish takes the message over and sets msg to null, so this frees only one
    // that was not handed on.
    if (msg != nullptr) natsMsg_Destroy(msg);
    if (s != NATS_OK) return Fail(out, std::string("publish failed: ") + natsStatus_GetText(s));
  }
  jsPubOptions po;
  jsPubOptions_Init(&po);
  // Milliseconds: up to a minute for the outstanding acknowledgements.
  po.MaxWait = 60000;
  if (js_PublishAsyncComplete(js, &po) != NATS_OK) return Fail(out, "the stream did not take every command");

  std::unique_lock<std::mutex> hold(timings.lock);
  // The condition is tested before the first wait, so replies that came during publishing count.
  // After 600 seconds the figures are written with what has arrived.
  timings.changed.wait_for(hold, std::chrono::seconds(600), [&] { return timings.answered.size() >= commands.size(); });
  std::vector<double> ms;
  // Starting from first makes seconds 0 when nothing was answered, which the per_second division
  // checks for.
  Clock::time_point last = first;
  for (const auto& a : timings.answered) {
    const auto it = timings.sent.find(a.first);
    // A reply to a command this run did not send has no start time and is left out.
    if (it == timings.sent.end()) continue;
    ms.push_back(std::chrono::duration<double, std::milli>(a.second - it->second).count());
    last = std::max(last, a.second);
  }
  const std::size_t answered = ms.size();
  hold.unlock();
  std::sort(ms.begin(), ms.end());
  auto pct = [&](double p) {
    // Takes the sample at index p * size, rounded down: of 10 samples, p50 is index 5 and p99 is
    // index 9, the largest.
    return ms.empty() ? 0.0 : ms[std::min(ms.size() - 1, static_cast<std::size_t>(p * ms.size()))];
  };
  const double seconds = std::chrono::duration<double>(last - first).count();
  std::ofstream o(out);
  o << "{\"commands\": " << commands.size() << ", \"answered\": " << answered << ", \"seconds\": " << seconds
    << ", \"per_second\": " << (seconds > 0 ? static_cast<double>(answered) / seconds : 0.0)
    << ", \"p50_ms\": " << pct(0.50) << ", \"p99_ms\": " << pct(0.99);
  if (answered != commands.size()) o << ", \"error\": \"" << commands.size() - answered << " commands not answered\"";
  o << "}\n";
  natsSubscription_Destroy(sub);
  jsCtx_Destroy(js);
  natsConnection_Destroy(nc);
  natsOptions_Destroy(opts);
  // 1 also stands for a run that left commands unanswered, though its figures are in OUT.
  return answered == commands.size() ? 0 : 1;
}
