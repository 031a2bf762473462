// The names that the management and the agents share: subjects, streams,
// consumers, users, headers and message ids. Nothing else spells them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sorvane::fleet::wire {

inline constexpr std::string_view kAccount = "SORVANE";
inline constexpr std::string_view kManagementUser = "management";

inline constexpr std::string_view kCommandStream = "SORVANE_COMMANDS";
inline constexpr std::string_view kCommandSubjects = "sorvane.cmd.*";
inline constexpr std::string_view kReplyStream = "SORVANE_REPLIES";
inline constexpr std::string_view kReplySubjects = "sorvane.reply.*";

inline constexpr std::string_view kHeaderMsgId = "Nats-Msg-Id";
inline constexpr std::string_view kHeaderAgent = "Sorvane-Agent";
inline constexpr std::string_view kHeaderSeq = "Sorvane-Seq";
inline constexpr std::string_view kHeaderSignature = "Sorvane-Signature";
inline constexpr std::string_view kHeaderCommand = "Sorvane-Command";
inline constexpr std::string_view kHeaderType = "Sorvane-Type";

// The reply type of a command the agent would not apply.
inline constexpr std::string_view kRefusedType = "refused";

inline constexpr std::size_t kMaxAgentIdLength = 32;

// 1 to 32 of [A-Za-z0-9_-]: the id becomes a subject token, a durable name
// and a file name, so nothing that any of them treats specially.
bool IsValidAgentId(std::string_view id);

std::string CommandSubject(std::string_view agent);  // sorvane.cmd.ID
std::string ReplySubject(std::string_view agent);    // sorvane.reply.ID
std::string ConsumerName(std::string_view agent);    // agent-ID
std::string AgentUser(std::string_view agent);       // certificate CN, agent-ID
std::string NodeName(int node);                      // certificate CN, node-K
std::string InboxPrefix(std::string_view agent);     // _INBOX_ID

// The JetStream subjects an agent may publish to, besides its reply subject.
std::string ConsumerInfoSubject(std::string_view agent);
std::string ConsumerNextSubject(std::string_view agent);
std::string AckSubjects(std::string_view agent);  // $JS.ACK.<stream>.<consumer>.>

struct MessageId {
  std::string agent;
  std::uint64_t seq = 0;
};

// ID.SEQ; the id holds no '.', so the last one splits it.
std::string FormatMessageId(std::string_view agent, std::uint64_t seq);
std::optional<MessageId> ParseMessageId(std::string_view text);
// A decimal sequence from 1, no sign, no leading zero.
std::optional<std::uint64_t> ParseSeq(std::string_view text);

// A reply's message id is formed by ReplyIdKey (reply_id.h).
// What a refused command without a usable message id is known by.
std::string StreamSeqCommandKey(std::uint64_t stream_seq);

}  // namespace sorvane::fleet::wire
