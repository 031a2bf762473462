#include "commands.h"

#include "wire/names.h"

namespace sorvane::fleet {

namespace {

constexpr int64_t kSecond = 1000000000;

struct StreamInfoFree {
  void operator()(jsStreamInfo* si) const { jsStreamInfo_Destroy(si); }
};
struct ConsumerInfoFree {
  void operator()(jsConsumerInfo* ci) const { jsConsumerInfo_Destroy(ci); }
};

Status EnsureStream(jsCtx* js, jsStreamConfig& cfg) {
  jsStreamInfo* si = nullptr;
  jsErrCode code = static_cast<jsErrCode>(0);
  natsStatus s = js_AddStream(&si, js, &cfg, nullptr, &code);
  if (s != NATS_OK && code == JSStreamNameExistErr) {
    // There, with other settings (an older replica count, say): brought in line.
    s = js_UpdateStream(&si, js, &cfg, nullptr, &code);
  }
  std::unique_ptr<jsStreamInfo, StreamInfoFree> hold(si);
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
  std::unique_ptr<jsConsumerInfo, ConsumerInfoFree> hold(ci);
  if (s != NATS_OK) return Error{NatsError("consumer " + durable, s, code)};
  return Ok();
}

}  // namespace

Status Provision(ManagementConnection& conn, std::ostream& out) {
  const std::string commands(wire::kCommandStream), command_subjects(wire::kCommandSubjects);
  const std::string replies(wire::kReplyStream), reply_subjects(wire::kReplySubjects);
  const char* cmd_subjects[] = {command_subjects.c_str()};
  const char* rep_subjects[] = {reply_subjects.c_str()};

  jsStreamConfig cmd;
  jsStreamConfig_Init(&cmd);
  cmd.Name = commands.c_str();
  cmd.Subjects = cmd_subjects;
  cmd.SubjectsLen = 1;
  cmd.Retention = js_WorkQueuePolicy;
  cmd.Storage = js_FileStorage;
  cmd.Replicas = conn.fleet().nodes;
  cmd.Duplicates = 120 * kSecond;

  jsStreamConfig rep;
  jsStreamConfig_Init(&rep);
  rep.Name = replies.c_str();
  rep.Subjects = rep_subjects;
  rep.SubjectsLen = 1;
  rep.Retention = js_LimitsPolicy;
  rep.Storage = js_FileStorage;
  rep.Replicas = conn.fleet().nodes;
  rep.Duplicates = 600 * kSecond;

  for (jsStreamConfig* cfg : {&cmd, &rep}) {
    Status s = EnsureStream(conn.js(), *cfg);
    if (!s) return s;
    out << "stream " << cfg->Name << ": " << cfg->Replicas << " replicas\n";
  }
  for (const std::string& agent : conn.fleet().agents) {
    Status s = EnsureConsumer(conn.js(), agent);
    if (!s) return s;
    out << "consumer " << wire::ConsumerName(agent) << "\n";
  }
  return Ok();
}

}  // namespace sorvane::fleet
