// The identity of a command that came from the fleet's command stream: its
// message id (never given twice) and its stream sequence. Without a message
// id it is no fleet command (the host's standard input, the console).
#pragma once

#include <cstdint>
#include <string>

struct FleetTag {
  std::int64_t seq = 0;
  std::string msgid;

  bool Tagged() const { return !msgid.empty(); }
};
