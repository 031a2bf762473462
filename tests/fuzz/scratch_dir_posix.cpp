/*
 * Makes a uniquely named scratch directory with mkdtemp, which fills in the X characters in a
 * writable copy of the pattern and gives access to the owner alone.
 */
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "fuzz/scratch_dir.h"

namespace svfuzz {

std::string MakeScratchDir(const std::string& prefix) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/" + prefix + "XXXXXX";
  std::vector<char> text(pattern.begin(), pattern.end());
  text.push_back('\0');
  if (::mkdtemp(text.data()) == nullptr) {
    std::perror("mkdtemp");
    std::abort();
  }
  return std::string(text.data());
}

}  // namespace svfuzz
