/*
 * Plays the management's part over a borrowed client: it signs commands, publishes them through
 * JetStream and reads back what the streams and consumers hold. The constructor loads the signing
 * key, and Ok() has to be true before anything is sent. Both ways of sending end in Publish, which
 * signs once and then repeats the message until it is acknowledged or time runs out. Replies and
 * backlogs are asked of the server on each call, so nothing about them is remembered here.
 */
#include "fleet/agent/fleet_traffic.h"

#include <openssl/evp.h>

#include <chrono>
#include <thread>

#include "wire/layout.h"
#include "wire/names.h"

namespace svtest::fleet {

namespace w = sorvane::fleet::wire;

namespace {

// The value belongs to the message, so it is copied into a string before the caller destroys the
// message. A missing header comes back as "", the same as an empty one.
std::string HeaderOf(natsMsg* msg, std::string_view key) {
  const char* value = nullptr;
  if (natsMsgHeader_Get(msg, std::string(key).c_str(), &value) != NATS_OK || value == nullptr) return "";
  return value;
}

std::string Doc(const char* optype, const std::string& idx, const std::string& path, const std::string& md5) {
  // The paths of the tests need no escaping.
  return std::string("{\"optype\":\"") + optype + "\",\"cmd_idx\":\"" + idx + "\",\"checksum\":\"" + md5 +
         "\",\"webshell_path\":\"" + path + "\"}";
}

}  // namespace

FleetTraffic::FleetTraffic(const std::string& fleet_dir, NatsClient& management) : mgmt_(management) {
  auto signer = w::CommandSigner::FromPemFile(w::PathJoin(w::PathJoin(fleet_dir, w::kManagementDir), w::kSignKeyFile));
  if (!signer.ok()) {
    // signer_ stays empty here, and a later Publish would throw from at(0); callers check Ok()
    // first.
    error_ = signer.error();
    return;
  }
  signer_.push_back(std::move(signer.value()));
}

bool FleetTraffic::Publish(const std::string& subject, const std::string& agent, std::uint64_t seq,
                           const std::string& json, int seconds) {
  // The signature covers agent, number and body but not the subject. That lets SendCopy put a
  // command validly signed for one agent on the subject of another.
  auto signature = signer_.at(0).Sign(agent, seq, json);
  if (!signature.ok()) return false;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  // The deadline is looked at only after a failed attempt, so even 0 seconds gives one try. Each
  // round builds a new message with the same headers.
  for (;;) {
    natsMsg* msg = nullptr;
    natsStatus s = natsMsg_Create(&msg, subject.c_str(), nullptr, json.data(), static_cast<int>(json.size()));
    if (s == NATS_OK)
      s = natsMsgHeader_Set(msg, std::string(w::kHeaderMsgId).c_str(), w::FormatMessageId(agent, seq).c_str());
    if (s == NATS_OK) s = natsMsgHeader_Set(msg, std::string(w::kHeaderAgent).c_str(), agent.c_str());
    if (s == NATS_OK) s = natsMsgHeader_Set(msg, std::string(w::kHeaderSeq).c_str(), std::to_string(seq).c_str());
    if (s == NATS_OK) s = natsMsgHeader_Set(msg, std::string(w::kHeaderSignature).c_str(), signature->c_str());
    jsPubAck* ack = nullptr;
    if (s == NATS_OK) s = js_PublishMsg(&ack, mgmt_.js(), msg, nullptr, nullptr);
    if (ack != nullptr) jsPubAck_Destroy(ack);
    // js_PublishMsg leaves the message with its caller, so it is freed in each round, whether or
    // not the publish succeeded.
    natsMsg_Destroy(msg);
    if (s == NATS_OK) return true;
    // A node down: the same message id again, which the stream takes once.
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
}

std::string FleetTraffic::Send(const std::string& agent, std::uint64_t seq, const std::string& json, int seconds) {
  return Publish(w::CommandSubject(agent), agent, seq, json, seconds) ? w::FormatMessageId(agent, seq) : "";
}

bool FleetTraffic::SendCopy(const std::string& signed_for, std::uint64_t seq, const std::string& json,
                            const std::string& to_agent) {
  return Publish(w::CommandSubject(to_agent), signed_for, seq, json, 30);
}

std::vector<Reply> FleetTraffic::AllReplies() {
  std::vector<Reply> out;
  jsStreamInfo* si = nullptr;
  if (js_GetStreamInfo(&si, mgmt_.js(), std::string(w::kReplyStream).c_str(), nullptr, nullptr) != NATS_OK) {
    return out;
  }
  const std::uint64_t first = si->State.FirstSeq, last = si->State.LastSeq;
  jsStreamInfo_Destroy(si);
  // An empty stream ends the loop at once, either because last is below first or because seq is 0.
  // A number that cannot be read is skipped, so one removed message does not hide those after it.
  for (std::uint64_t seq = first; seq <= last && seq > 0; ++seq) {
    natsMsg* msg = nullptr;
    if (js_GetMsg(&msg, mgmt_.js(), std::string(w::kReplyStream).c_str(), seq, nullptr, nullptr) != NATS_OK) continue;
    const char* data = natsMsg_GetData(msg);
    out.push_back({natsMsg_GetSubject(msg), HeaderOf(msg, w::kHeaderMsgId), HeaderOf(msg, w::kHeaderCommand),
                   HeaderOf(msg, w::kHeaderType),
                   data == nullptr ? "" : std::string(data, static_cast<std::size_t>(natsMsg_GetDataLength(msg)))});
    natsMsg_Destroy(msg);
  }
  return out;
}

std::int64_t FleetTraffic::Outstanding(const std::string& agent) {
  jsConsumerInfo* ci = nullptr;
  if (js_GetConsumerInfo(&ci, mgmt_.js(), std::string(w::kCommandStream).c_str(), w::ConsumerName(agent).c_str(),
                         nullptr, nullptr) != NATS_OK) {
    return -1;
  }
  // Adds the commands not yet delivered to those delivered but not acknowledged: 3 and 2 give 5.
  // Counting only the first would call an agent finished while it still holds commands.
  const std::int64_t n = static_cast<std::int64_t>(ci->NumPending) + ci->NumAckPending;
  jsConsumerInfo_Destroy(ci);
  return n;
}

bool FleetTraffic::WaitAllAcknowledged(const std::vector<std::string>& agents, int seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  std::size_t done = 0;
  while (std::chrono::steady_clock::now() < until) {
    while (done < agents.size() && Outstanding(agents[done]) == 0) ++done;
    if (done == agents.size()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  return false;
}

std::string QuarantineJson(const std::string& idx, const std::string& path, const std::string& md5) {
  return Doc("quara_file", idx, path, md5);
}

std::string RestoreJson(const std::string& idx, const std::string& path, const std::string& md5) {
  return Doc("restore_file", idx, path, md5);
}

std::string Md5Of(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_md5(), nullptr);
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < size; ++i) {
    // High half of the byte first, then the low: 0xa7 adds "a" and then "7". Small bytes keep
    // their leading zero.
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 15];
  }
  return hex;
}

}  // namespace svtest::fleet
