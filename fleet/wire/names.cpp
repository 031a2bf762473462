/*
 * Builds the NATS subjects, names and ids from an agent id or a number, and parses sequences and
 * message ids back. The builders do not check the id, so callers must have passed it through
 * IsValidAgentId: a dot or a wildcard in it would change the subject.
 */
#include "wire/names.h"

#include <charconv>

namespace sorvane::fleet::wire {

namespace {

// Ranges are spelled out so that the result does not depend on the locale, as isalnum does.
bool IsIdChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

std::string Join(std::string_view a, std::string_view b) {
  std::string s(a);
  s += b;
  return s;
}

}  // namespace

bool IsValidAgentId(std::string_view id) {
  if (id.empty() || id.size() > kMaxAgentIdLength) return false;
  for (char c : id) {
    if (!IsIdChar(c)) return false;
  }
  return true;
}

std::string CommandSubject(std::string_view agent) { return Join("sorvane.cmd.", agent); }
std::string ReplySubject(std::string_view agent) { return Join("sorvane.reply.", agent); }
std::string ConsumerName(std::string_view agent) { return Join("agent-", agent); }
std::string AgentUser(std::string_view agent) { return Join("agent-", agent); }
std::string NodeName(int node) { return "node-" + std::to_string(node); }
std::string InboxPrefix(std::string_view agent) { return Join("_INBOX_", agent); }

std::string ConsumerInfoSubject(std::string_view agent) {
  return "$JS.API.CONSUMER.INFO." + std::string(kCommandStream) + "." + ConsumerName(agent);
}

std::string ConsumerNextSubject(std::string_view agent) {
  return "$JS.API.CONSUMER.MSG.NEXT." + std::string(kCommandStream) + "." + ConsumerName(agent);
}

// The closing > matches all the remaining tokens of an acknowledgement subject.
std::string AckSubjects(std::string_view agent) {
  return "$JS.ACK." + std::string(kCommandStream) + "." + ConsumerName(agent) + ".>";
}

std::string FormatMessageId(std::string_view agent, std::uint64_t seq) {
  return std::string(agent) + "." + std::to_string(seq);
}

std::optional<std::uint64_t> ParseSeq(std::string_view text) {
  // Refuses 0 itself as well as forms like 007, so each number has one spelling. Signs fail in
  // from_chars, and 18446744073709551616 fails as out of range.
  if (text.empty() || text[0] == '0') return std::nullopt;
  std::uint64_t value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

std::optional<MessageId> ParseMessageId(std::string_view text) {
  // web-1.42 gives web-1 and 42; in a.b.7 the part before the last dot is a.b, which is no valid
  // id.
  std::size_t dot = text.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  std::string_view agent = text.substr(0, dot);
  if (!IsValidAgentId(agent)) return std::nullopt;
  std::optional<std::uint64_t> seq = ParseSeq(text.substr(dot + 1));
  if (!seq) return std::nullopt;
  return MessageId{std::string(agent), *seq};
}

// The colon cannot occur in an agent id, so this key never equals an ID.SEQ.
std::string StreamSeqCommandKey(std::uint64_t stream_seq) { return "seq:" + std::to_string(stream_seq); }

}  // namespace sorvane::fleet::wire
