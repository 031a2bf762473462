/*
 * Turns the two configuration files into structs and back. Reading goes from ReadSmallFile to
 * ParseLines, which checks the keys, and then to checks of each value; the first fault ends it
 * with an error that names the source. The Format functions write the same keys but check nothing,
 * so their input must already be valid if the text is to be read back.
 */
#include "wire/conf.h"

#include <charconv>
#include <map>
#include <set>

#include "wire/file_io.h"
#include "wire/names.h"
#include "wire/signature.h"

namespace sorvane::fleet::wire {

namespace {

using Lines = std::map<std::string, std::string, std::less<>>;

// Splits key=value lines and checks them against the expected keys.
Result<Lines> ParseLines(std::string_view text, std::string_view source, const std::vector<std::string_view>& keys) {
  // On success each expected key is present exactly once, which is why the parsers below
  // dereference find() without a test.
  const std::string where(source);
  Lines lines;
  int number = 0;
  while (!text.empty()) {
    std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    // A last line without a newline is still parsed; the empty view then ends the loop.
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    // Counted before blank and comment lines are skipped, so the number in an error matches the
    // line in the file.
    ++number;
    if (line.empty() || line[0] == '#') continue;
    // The first '=' splits the line, so a value may hold more of them, as the padding of a Base64
    // key does. Nothing is trimmed: a space beside the '=' becomes part of the key or the value.
    std::size_t eq = line.find('=');
    const std::string at = where + ": line " + std::to_string(number) + ": ";
    if (eq == std::string_view::npos) return Error{at + "not key=value"};
    std::string key(line.substr(0, eq));
    bool known = false;
    for (std::string_view k : keys) known = known || k == key;
    if (!known) return Error{at + "unknown key '" + key + "'"};
    if (!lines.emplace(key, std::string(line.substr(eq + 1))).second) {
      return Error{at + "key '" + key + "' repeated"};
    }
  }
  for (std::string_view k : keys) {
    if (lines.find(k) == lines.end()) return Error{where + ": missing key '" + std::string(k) + "'"};
  }
  return lines;
}

// The whole text must be one decimal int. 4222x stops at the x and fails on ptr, and a number too
// large for int fails on ec. A minus sign is accepted here, so ranges are left to CheckFleetShape.
Result<int> ParseInt(std::string_view text, std::string_view what) {
  int value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc() || ptr != end) {
    return Error{std::string(what) + " '" + std::string(text) + "' is not a number"};
  }
  return value;
}

// An empty item, as in a,,b, is refused by IsValidAgentId because an id needs at least one
// character.
Result<std::vector<std::string>> ParseAgents(std::string_view text) {
  std::vector<std::string> agents = SplitList(text);
  if (agents.empty()) return Error{"agents is empty"};
  std::set<std::string> seen;
  for (const std::string& id : agents) {
    if (!IsValidAgentId(id)) return Error{"agent id '" + id + "' is not 1 to 32 of [A-Za-z0-9_-]"};
    if (!seen.insert(id).second) return Error{"agent id '" + id + "' repeated"};
  }
  return agents;
}

// Puts the source before an error that lacks it; errors from ParseLines carry it already and are
// passed on as they are.
Error In(std::string_view source, const std::string& text) { return Error{std::string(source) + ": " + text}; }

}  // namespace

// Empty text gives no items, but a comma always separates two: "a," gives a and an empty string,
// which callers must check for.
std::vector<std::string> SplitList(std::string_view text) {
  std::vector<std::string> items;
  if (text.empty()) return items;
  for (;;) {
    std::size_t comma = text.find(',');
    items.emplace_back(text.substr(0, comma));
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return items;
}

// Undoes SplitList for lists of non-empty items that hold no comma.
std::string JoinList(const std::vector<std::string>& items) {
  std::string s;
  for (const std::string& item : items) {
    if (!s.empty()) s += ',';
    s += item;
  }
  return s;
}

Status CheckFleetShape(int nodes, int port) {
  if (nodes < 1 || nodes > kMaxNodes) {
    return Error{"nodes must be 1 to " + std::to_string(kMaxNodes)};
  }
  // The highest port in use is the last node's route port. With 5 nodes, port 65431 just fits:
  // 65431 + 100 + 4 is 65535. The nodes check comes first because this sum relies on it.
  if (port < 1 || port + kRoutePortOffset + nodes - 1 > 65535) {
    return Error{"port must leave room for " + std::to_string(nodes) + " client and route ports below 65536"};
  }
  return Ok();
}

std::string FormatAgentConf(const AgentConf& conf) {
  return "id=" + conf.id + "\nservers=" + JoinList(conf.servers) + "\nmanagement_key=" + conf.management_key + "\n";
}

Result<AgentConf> ParseAgentConf(std::string_view text, std::string_view source) {
  Result<Lines> lines = ParseLines(text, source, {"id", "servers", "management_key"});
  if (!lines) return Error{lines.error()};
  AgentConf conf;
  conf.id = lines->find("id")->second;
  if (!IsValidAgentId(conf.id)) return In(source, "id '" + conf.id + "' is not 1 to 32 of [A-Za-z0-9_-]");
  conf.servers = SplitList(lines->find("servers")->second);
  if (conf.servers.empty()) return In(source, "servers is empty");
  // The prefix alone is 6 characters, so that size means no host follows. An empty item from a
  // stray comma fails the prefix test.
  for (const std::string& url : conf.servers) {
    // Only TLS: the agent proves itself by its certificate.
    if (url.rfind("tls://", 0) != 0 || url.size() == 6) {
      return In(source, "server '" + url + "' is not tls://host:port");
    }
  }
  conf.management_key = lines->find("management_key")->second;
  // The verifier is built only to prove that the key is usable, then dropped; the struct keeps the
  // Base64 text.
  Result<CommandVerifier> key = CommandVerifier::FromBase64(conf.management_key);
  if (!key) return In(source, "management_key: " + key.error());
  return conf;
}

Result<AgentConf> ReadAgentConf(const std::string& path) {
  Result<std::string> text = ReadSmallFile(path);
  if (!text) return Error{text.error()};
  return ParseAgentConf(text.value(), path);
}

std::string FormatFleetConf(const FleetConf& conf) {
  return "nodes=" + std::to_string(conf.nodes) + "\nport=" + std::to_string(conf.port) +
         "\nagents=" + JoinList(conf.agents) + "\n";
}

Result<FleetConf> ParseFleetConf(std::string_view text, std::string_view source) {
  Result<Lines> lines = ParseLines(text, source, {"nodes", "port", "agents"});
  if (!lines) return Error{lines.error()};
  FleetConf conf;
  Result<int> nodes = ParseInt(lines->find("nodes")->second, "nodes");
  if (!nodes) return In(source, nodes.error());
  Result<int> port = ParseInt(lines->find("port")->second, "port");
  if (!port) return In(source, port.error());
  Status shape = CheckFleetShape(nodes.value(), port.value());
  if (!shape) return In(source, shape.error());
  Result<std::vector<std::string>> agents = ParseAgents(lines->find("agents")->second);
  if (!agents) return In(source, agents.error());
  // Filled in only after all three values have passed their checks. The moved Result selects the
  // overload of value() that lets the list be moved out, not copied.
  conf.nodes = nodes.value();
  conf.port = port.value();
  conf.agents = std::move(agents).value();
  return conf;
}

Result<FleetConf> ReadFleetConf(const std::string& path) {
  Result<std::string> text = ReadSmallFile(path);
  if (!text) return Error{text.error()};
  return ParseFleetConf(text.value(), path);
}

}  // namespace sorvane::fleet::wire
