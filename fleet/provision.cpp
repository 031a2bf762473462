#include "commands.h"
#include "nats_handles.h"

#include "wire/names.h"

namespace sorvane::fleet {

namespace {

constexpr int64_t kSecond = 1000000000;

Status EnsureStream(jsCtx* js, jsStreamConfig& cfg) {
  jsStreamInfo* si = nullptr;
  jsErrCode code = static_cast<jsErrCode>(0);
  natsStatus s = js_AddStream(&si, js, &cfg, nullptr, &code);
  if (s != NATS_OK && code == JSStreamNameExistErr) {
    // There, with other settings (an older replica count, say): brought in line.
    s = js_UpdateStream(&si, js, &cfg, nullptr, &code);
  }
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
  natsStatus s = js_AddConsumer(&ci, js, stream.c_str(), &cc, nullptr, &code);
  if (s != NATS_OK && (code == JSConsumerNameExistErr || code == JSConsumerExistingActiveErr ||
                       code == JSConsumerCreateErr)) {
    s = js_UpdateConsumer(&ci, js, stream.c_str(), &cc, nullptr, &code);
  }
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
