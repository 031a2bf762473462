// The Env as the tests see it: every file-system operation first asks the
// TestEnv's path fence whether its path may be touched and its fault seam
// whether it must fail, then goes to the inner Env; the clock and the
// pauses answer as the TestEnv says. Production code holds no such checks.
#pragma once

#include <memory>

#include "platform/oru/env.h"

namespace svtest {

class TestEnv;

// `inner` with `env`'s seams applied; `env` answers every question.
std::unique_ptr<oru::IEnv> MakeHookedEnv(oru::IEnv& inner, TestEnv& env);

}  // namespace svtest
