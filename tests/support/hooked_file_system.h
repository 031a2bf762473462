// The Env as the tests see it: every file-system operation first asks the
// path fence (oru::CPathFence::Confine) whether its path may be touched and
// the fault seam (oru::CFaultSeam::Arm) whether it must fail, then goes to
// the platform's own; the test clock (test_clock.h) stands in front. The
// database layer's own questions are answered from the same fault seam and
// fence. Production code holds no such checks.
#pragma once

namespace svtest {

// Installs the tests' Env (the first scratch agent and the fuzz harnesses
// do); a test may put a wrapper of its own in front of it with
// oru::SetEnvForTesting.
void InstallHookedFileSystem();
// The same, unless a wrapper is installed already.
void EnsureHookedFileSystem();

}  // namespace svtest
