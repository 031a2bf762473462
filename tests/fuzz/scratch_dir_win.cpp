#include "platform/windows_api.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/scratch_dir.h"

namespace svfuzz {

// CreateDirectory fails on a name that exists, which makes the name ours
// as mkdtemp would.
std::string MakeScratchDir(const std::string& prefix) {
  char tmp[MAX_PATH + 1] = {};
  const DWORD n = GetTempPathA(sizeof tmp, tmp);
  if (n == 0 || n > MAX_PATH) std::abort();
  std::string base(tmp, n);
  for (char& c : base) {
    if (c == '\\') c = '/';
  }
  for (unsigned attempt = 0; attempt < 1000; ++attempt) {
    const std::string dir = base + prefix + std::to_string(GetCurrentProcessId()) + "-" +
                            std::to_string(GetTickCount()) + "-" + std::to_string(attempt);
    if (CreateDirectoryA(dir.c_str(), nullptr)) return dir;
  }
  std::fprintf(stderr, "cannot make a scratch directory under %s\n", base.c_str());
  std::abort();
}

}  // namespace svfuzz
