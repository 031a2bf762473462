// An open that meets a claim being given up is tried again until its
// deadline, then given up as held by another process.
#include "platform/oru/open_deadline.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

constexpr int kHeld = 32;
constexpr int kDenied = 5;

TEST(OpenDeadline, TriesAgainUntilOpenedOrTheDeadlineAndNoLonger) {
  struct Case {
    const char* what;
    int pendingTries;  // tries that meet the claim first (-1: every one)
    int then;          // what the try after them answers
    oru::OpenDeadline deadline;
    int rc;
    int tries;
    std::uint32_t waited;
  };
  const Case cases[] = {
      {"opens at once", 0, 0, {50, 2000}, 0, 1, 0},
      {"refused at once: not waited on", 0, kDenied, {50, 2000}, kDenied, 1, 0},
      {"claim let go after two tries", 2, 0, {50, 2000}, 0, 3, 100},
      {"refused once the claim went", 3, kDenied, {50, 2000}, kDenied, 4, 150},
      {"claim never let go", -1, 0, {50, 2000}, kHeld, 41, 2000},
      {"a last pause cut to the deadline", -1, 0, {300, 1000}, kHeld, 5, 1000},
      {"no pause given", -1, 0, {0, 3}, kHeld, 4, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int tries = 0;
    std::uint32_t waited = 0;
    std::vector<std::uint32_t> pauses;
    const int rc = oru::OpenBeforeDeadline(
        [&](bool& pending) {
          ++tries;
          pending = c.pendingTries < 0 || tries <= c.pendingTries;
          return pending ? 0 : c.then;
        },
        [&](std::uint32_t ms) {
          waited += ms;
          pauses.push_back(ms);
        },
        c.deadline, kHeld);
    EXPECT_EQ(c.rc, rc);
    EXPECT_EQ(c.tries, tries);
    EXPECT_EQ(c.waited, waited);
    for (std::uint32_t ms : pauses) EXPECT_GT(ms, 0u);
  }
}

}  // namespace
