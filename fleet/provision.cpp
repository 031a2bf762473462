#include <chrono>
#include <thread>

#include "commands.h"
#include "nats_handles.h"

#include "wire/names.h"

namespace sorvane::fleet {

namespace {

constexpr int64_t kSecond = 1000000000;
// Nodes just started elect a metadata leader before they have all met, so
// a stream of three replicas finds "no suitable peers" for a while; long
// enough for routes to connect on a loaded machine.
constexpr auto kFormingDeadline = std::chrono::seconds(60);
constexpr auto kFormingPause = std::chrono::milliseconds(250);

bool ClusterStillForming(natsStatus s, jsErrCode code) {
  if (s == NATS_TIMEOUT || s == NATS_NO_RESPONDERS) return true;
  return code == JSClusterNoPeersErr || code == JSClusterNotAvailErr || code == JSClusterNotLeaderErr;
}

// Runs `call` (which gives its status and sets `code`) again while the
// cluster is still forming, until the deadline.
template <typename Call>
natsStatus UntilFormed(jsErrCode& code, Call call) {
  const auto deadline = std::chrono::steady_clock::now() + kFormingDeadline;
  for (;;) {
    code = static_cast<jsErrCode>(0);
    natsStatus s = call();
    if (s == NATS_OK || !ClusterStillForming(s, code) || std::chrono::steady_clock::now() > deadline) return s;
    std::this_thread::sleep_for(kFormingPause);
  }
}

Status EnsureStream(jsCtx* js, jsStreamConfig& cfg) {
  jsStreamInfo* si = nullptr;
  jsErrCode code = static_cast<jsErrCode>(0);
  natsStatus s = UntilFormed(code, [&] {
    jsStreamInfo_Destroy(si);
    si = nullptr;
    natsStatus added = js_AddStream(&si, js, &cfg, nullptr, &code);
    if (added != NATS_OK && code == JSStreamNameExistErr) {
      // There, with other settings (an older replica count, say): brought in line.
      code = static_cast<jsErrCode>(0);
      added = js_UpdateStream(&si, js, &cfg, nullptr, &code);
    }
    return added;
  });
  StreamInfoPtr hold(si);
  if (s != NATS_OK) return Error{NatsError(std::string("stream ") + cfg.Name, s, code)};
  return Ok();
}

Status EnsureConsumer(jsCtx* js, const std::string& agent) {
  const std::string durable = wire::ConsumerName(agent);
  const std::string filter = wire::CommandSubject(agent);
  const std::string stream(wire::kCommandStream);
  jsConsumerConfig cc;
  jsConsumerConfig_Init(&cc);
  cc.Durable = durable.c_str();
  cc.FilterSubject = filter.c_str();
  cc.AckPolicy = js_AckExplicit;
  cc.DeliverPolicy = js_DeliverAll;
  cc.AckWait = 30 * kSecond;
  jsConsumerInfo* ci = nullptr;
  jsErrCode code = static_cast<jsErrCode>(0);
  natsStatus s = UntilFormed(code, [&] {
    jsConsumerInfo_Destroy(ci);
    ci = nullptr;
    natsStatus added = js_AddConsumer(&ci, js, stream.c_str(), &cc, nullptr, &code);
    if (added != NATS_OK &&
        (code == JSConsumerNameExistErr || code == JSConsumerExistingActiveErr || code == JSConsumerCreateErr)) {
      code = static_cast<jsErrCode>(0);
      added = js_UpdateConsumer(&ci, js, stream.c_str(), &cc, nullptr, &code);
    }
    return added;
  });
  ConsumerInfoPtr hold(ci);
  if (s != NATS_OK) return Error{NatsError("consumer " + durable, s, code)};
  return Ok();
}

}  // namespace

Status Provision(ManagementConnection& conn, std::ostream& out) {
  // Commands leave their stream once acknowledged; replies stay.
  const struct {
    std::string_view name, subjects;
    jsRetentionPolicy retention;
    int64_t duplicate_window_s;
  } streams[] = {
      {wire::kCommandStream, wire::kCommandSubjects, js_WorkQueuePolicy, 120},
      {wire::kReplyStream, wire::kReplySubjects, js_LimitsPolicy, 600},
  };
  for (const auto& stream : streams) {
    const std::string name(stream.name), subjects(stream.subjects);
    const char* subject_list[] = {subjects.c_str()};
    jsStreamConfig cfg;
    jsStreamConfig_Init(&cfg);
    cfg.Name = name.c_str();
    cfg.Subjects = subject_list;
    cfg.SubjectsLen = 1;
    cfg.Retention = stream.retention;
    cfg.Storage = js_FileStorage;
    cfg.Replicas = conn.fleet().nodes;
    cfg.Duplicates = stream.duplicate_window_s * kSecond;
    Status s = EnsureStream(conn.js(), cfg);
    if (!s) return s;
    out << "stream " << name << ": " << cfg.Replicas << " replicas\n";
  }
  for (const std::string& agent : conn.fleet().agents) {
    Status s = EnsureConsumer(conn.js(), agent);
    if (!s) return s;
    out << "consumer " << wire::ConsumerName(agent) << "\n";
  }
  return Ok();
}

}  // namespace sorvane::fleet
