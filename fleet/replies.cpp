#include "commands.h"
#include "nats_handles.h"
#include "wire/names.h"

namespace sorvane::fleet {

namespace {

constexpr int64_t kPollMs = 250;
constexpr int64_t kBacklogWaitMs = 10000;

// One reply a line: a byte that would break the line (or drive a terminal)
// is shown as \xNN.
std::string OneLine(std::string_view text) {
  static const char kHex[] = "0123456789abcdef";
  std::string s;
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f || c == '\\') {
      s += "\\x";
      s += kHex[c >> 4];
      s += kHex[c & 15];
    } else {
      s += static_cast<char>(c);
    }
  }
  return s;
}

// A reply the agent published: typed, and for one of its own commands. A
// message without them that reached the subject otherwise (a command the
// server delivered into it for a pull's reply subject) is no reply.
bool IsReplyOf(const std::string& agent, const std::string& command, const std::string& type) {
  if (type.empty()) return false;
  std::optional<wire::MessageId> id = wire::ParseMessageId(command);
  if (id) return id->agent == agent;
  return command.rfind("seq:", 0) == 0 && wire::ParseSeq(command.substr(4));
}

}  // namespace

Status Replies(ManagementConnection& conn, const std::string& agent, const std::atomic<bool>* stop, std::ostream& out) {
  if (!conn.HasAgent(agent)) return Error{"agent '" + agent + "' is not in the fleet"};

  const std::string stream(wire::kReplyStream);
  const std::string subject = wire::ReplySubject(agent);
  jsSubOptions so;
  jsSubOptions_Init(&so);
  so.Stream = stream.c_str();
  so.Ordered = true;
  so.Config.DeliverPolicy = js_DeliverAll;
  natsSubscription* raw = nullptr;
  jsErrCode code = static_cast<jsErrCode>(0);
  natsStatus s = js_SubscribeSync(&raw, conn.js(), subject.c_str(), nullptr, &so, &code);
  SubscriptionPtr sub(raw);
  if (s != NATS_OK) return Error{NatsError("cannot read " + stream, s, code)};

  // Without --follow: what the stream held when the consumer was made.
  bool backlog_done = false;
  if (stop == nullptr) {
    jsConsumerInfo* ci_raw = nullptr;
    s = natsSubscription_GetConsumerInfo(&ci_raw, raw, nullptr, &code);
    ConsumerInfoPtr ci(ci_raw);
    if (s != NATS_OK) return Error{NatsError("cannot read " + stream, s, code)};
    backlog_done = ci->NumPending == 0 && ci->Delivered.Consumer == 0;
  }
  while (!backlog_done) {
    if (stop != nullptr && stop->load()) break;
    natsMsg* mraw = nullptr;
    s = natsSubscription_NextMsg(&mraw, raw, stop != nullptr ? kPollMs : kBacklogWaitMs);
    MsgPtr msg(mraw);
    if (s == NATS_TIMEOUT && stop != nullptr) continue;
    if (s != NATS_OK) return Error{NatsError("cannot read " + stream, s)};
    const std::string command = Header(mraw, wire::kHeaderCommand);
    const std::string type = Header(mraw, wire::kHeaderType);
    if (IsReplyOf(agent, command, type)) {
      out << OneLine(command) << '\t' << OneLine(type) << '\t' << OneLine(Body(mraw)) << '\n' << std::flush;
    }
    jsMsgMetaData* meta_raw = nullptr;
    if (natsMsg_GetMetaData(&meta_raw, mraw) != NATS_OK) return Error{"a reply without its stream's metadata"};
    MetaDataPtr meta(meta_raw);
    if (stop == nullptr && meta->NumPending == 0) backlog_done = true;
  }
  return Ok();
}

}  // namespace sorvane::fleet
