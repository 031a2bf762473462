// The file-system seam as the tests see it: every operation first asks the
// fault seam (oru::CFaultSeam::Arm) whether it must fail and the path fence
// (oru::CPathFence::Confine) whether its path may be touched, then goes to
// the platform's own. Installed once per test program, by the first scratch
// agent or fuzz harness; production code holds no such checks.
#pragma once

namespace svtest {

void InstallHookedFileSystem();

}  // namespace svtest
