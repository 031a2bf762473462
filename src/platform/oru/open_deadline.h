// An open that meets another process's claim it has asked to end (an
// oplock being broken on Windows) is tried again, with pauses, until a
// deadline; then it is given up as held by another process, so that the
// caller goes on (its retry and handle release, the next file of a batch)
// instead of waiting on the other process for as long as it likes.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/export.h"

namespace oru {

struct OpenDeadline {
  std::uint32_t pauseMs = 50;       // between two tries
  std::uint32_t deadlineMs = 2000;  // the pauses together, at most
};

// `attempt` tries once: 0 (opened), or the platform's code, with `pending`
// set when it met a claim still being given up (and kept nothing open).
// `pause` waits. Returns what the last try returned, or `heldCode` when the
// claim outlasted the deadline.
ORU_API int OpenBeforeDeadline(const std::function<int(bool& pending)>& attempt,
                               const std::function<void(std::uint32_t)>& pause, const OpenDeadline& deadline,
                               int heldCode);

}  // namespace oru
