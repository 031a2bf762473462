#include "store/flush_together.h"

#include <cstdint>
#include <utility>

namespace sv_store {

std::vector<bool> FlushFileSystemsOf(const std::vector<const oru::CFsHandle*>& files) {
  oru::IFileSystem& fs = oru::FileSystem();
  std::vector<bool> covered(files.size(), false);
  if (!fs.SyncsFileSystems()) return covered;
  // Each file system's device, and whether its flush went through.
  std::vector<std::pair<std::uint64_t, bool>> flushed;
  for (std::size_t i = 0; i < files.size(); ++i) {
    oru::FsInfo info;
    if (files[i] == nullptr || fs.InfoOf(*files[i], info) != 0) continue;
    const std::uint64_t device = info.device;
    bool known = false;
    for (const auto& done : flushed) {
      if (done.first == device) {
        covered[i] = done.second;
        known = true;
      }
    }
    if (known) continue;
    covered[i] = fs.SyncFileSystem(*files[i]) == 0;
    flushed.emplace_back(device, covered[i]);
  }
  return covered;
}

}  // namespace sv_store
