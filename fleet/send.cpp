#include <rapidjson/document.h>

#include <chrono>
#include <thread>

#include "commands.h"
#include "nats_handles.h"
#include "sequence_file.h"
#include "wire/layout.h"
#include "wire/names.h"
#include "wire/signature.h"

namespace sorvane::fleet {

namespace {

constexpr int64_t kPublishWaitMs = 5000;
// Long enough for a stream to elect a leader after the loss of a node.
constexpr auto kPublishDeadline = std::chrono::seconds(30);
constexpr auto kRetryPause = std::chrono::milliseconds(250);

Status CheckDocument(const std::string& json) {
  rapidjson::Document doc;
  doc.Parse(json.c_str(), json.size());
  if (doc.HasParseError() || !doc.IsObject()) return Error{"the command is not a JSON object"};
  return Ok();
}

Status SetHeader(natsMsg* msg, std::string_view key, const std::string& value) {
  natsStatus s = natsMsgHeader_Set(msg, std::string(key).c_str(), value.c_str());
  if (s != NATS_OK) return Error{NatsError("cannot set a header", s)};
  return Ok();
}

// Publishes until the stream answers. No answer (lost, or no leader to
// give one) is retried under the same message id, which the stream's
// duplicate window turns into the one message it already holds.
Status PublishAcked(jsCtx* js, natsMsg* msg, const std::string& msg_id) {
  const std::string stream(wire::kCommandStream);
  jsPubOptions po;
  jsPubOptions_Init(&po);
  po.MaxWait = kPublishWaitMs;
  po.ExpectStream = stream.c_str();
  natsStatus s = NATS_OK;
  jsErrCode code = static_cast<jsErrCode>(0);
  const auto deadline = std::chrono::steady_clock::now() + kPublishDeadline;
  for (int attempt = 0;; ++attempt) {
    jsPubAck* raw = nullptr;
    s = js_PublishMsg(&raw, js, msg, &po, &code);
    PubAckPtr ack(raw);
    if (s == NATS_OK) {
      // A first attempt's duplicate is a number given before: never so.
      if (ack->Duplicate && attempt == 0) {
        return Error{msg_id + ": the stream already holds this message id"};
      }
      return Ok();
    }
    if ((s != NATS_TIMEOUT && s != NATS_NO_RESPONDERS) || std::chrono::steady_clock::now() > deadline) break;
    std::this_thread::sleep_for(kRetryPause);
  }
  return Error{NatsError(msg_id + ": not stored", s, code)};
}

// What every send needs first: a document, a command stream, the key.
Result<wire::CommandSigner> Prepare(ManagementConnection& conn, const std::string& json) {
  Status s = CheckDocument(json);
  if (!s) return Error{s.error()};
  // A fleet not provisioned has no stream to answer; said at once, before
  // a sequence is taken (a stream without a leader yet is waited for).
  const std::string stream(wire::kCommandStream);
  jsStreamInfo* si = nullptr;
  jsErrCode code = static_cast<jsErrCode>(0);
  natsStatus ns = js_GetStreamInfo(&si, conn.js(), stream.c_str(), nullptr, &code);
  StreamInfoPtr hold(si);
  if (ns != NATS_OK && code == JSStreamNotFoundErr) {
    return Error{"no stream " + stream + ": run sorvane-fleet --fleet " + conn.dir() + " provision"};
  }
  return wire::CommandSigner::FromPemFile(
      wire::PathJoin(wire::PathJoin(conn.dir(), wire::kManagementDir), wire::kSignKeyFile));
}

Status SendOne(ManagementConnection& conn, const wire::CommandSigner& signer, const std::string& agent,
               const std::string& json, std::ostream& out) {
  Status s = Ok();
  Result<SequenceFile> seq_file = SequenceFile::Open(
      wire::PathJoin(wire::PathJoin(wire::PathJoin(conn.dir(), wire::kManagementDir), wire::kSeqDir), agent));
  if (!seq_file) return Error{seq_file.error()};
  Result<std::uint64_t> seq = seq_file->Next();
  if (!seq) return Error{seq.error()};
  Result<std::string> signature = signer.Sign(agent, seq.value(), json);
  if (!signature) return Error{signature.error()};

  const std::string msg_id = wire::FormatMessageId(agent, seq.value());
  const std::string subject = wire::CommandSubject(agent);
  natsMsg* raw = nullptr;
  natsStatus ns = natsMsg_Create(&raw, subject.c_str(), nullptr, json.data(), static_cast<int>(json.size()));
  MsgPtr msg(raw);
  if (ns != NATS_OK) return Error{NatsError("cannot make the message", ns)};
  if (!(s = SetHeader(raw, wire::kHeaderMsgId, msg_id)) || !(s = SetHeader(raw, wire::kHeaderAgent, agent)) ||
      !(s = SetHeader(raw, wire::kHeaderSeq, std::to_string(seq.value()))) ||
      !(s = SetHeader(raw, wire::kHeaderSignature, signature.value()))) {
    return s;
  }
  if (!(s = PublishAcked(conn.js(), raw, msg_id))) return s;
  out << msg_id << "\n" << std::flush;
  return Ok();
}

}  // namespace

Status Send(ManagementConnection& conn, const std::string& agent, const std::string& json, std::ostream& out) {
  if (!conn.HasAgent(agent)) return Error{"agent '" + agent + "' is not in the fleet"};
  Result<wire::CommandSigner> signer = Prepare(conn, json);
  if (!signer) return Error{signer.error()};
  return SendOne(conn, signer.value(), agent, json, out);
}

Status SendAll(ManagementConnection& conn, const std::string& json, std::ostream& out) {
  Result<wire::CommandSigner> signer = Prepare(conn, json);
  if (!signer) return Error{signer.error()};
  std::string failures;
  for (const std::string& agent : conn.fleet().agents) {
    Status one = SendOne(conn, signer.value(), agent, json, out);
    if (!one) failures += (failures.empty() ? "" : "; ") + one.error();
  }
  if (!failures.empty()) return Error{failures};
  return Ok();
}

}  // namespace sorvane::fleet
