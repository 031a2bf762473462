/*
 * Repeats an attempt, pausing in between, until it is settled or the pauses reach the deadline.
 */
#include "platform/oru/open_deadline.h"

namespace oru {

int OpenBeforeDeadline(const std::function<int(bool& pending)>& attempt,
                       const std::function<void(std::uint32_t)>& pause, const OpenDeadline& deadline, int heldCode) {
  std::uint32_t waited = 0;
  for (;;) {
    bool pending = false;
    const int rc = attempt(pending);
    if (!pending) return rc;
    if (waited >= deadline.deadlineMs) return heldCode;
    const std::uint32_t step =
        deadline.pauseMs < deadline.deadlineMs - waited ? deadline.pauseMs : deadline.deadlineMs - waited;
    // A pause of 0 would leave waited unchanged and the loop could spin forever.
    pause(step > 0 ? step : 1);
    waited += step > 0 ? step : 1;
  }
}

}  // namespace oru
