#include "store/flush_together.h"

#include <cstdint>
#include <map>
#include <utility>

namespace sv_store {

namespace {
// Below this many files on one file system their own flushes are made: a
// flush of the whole file system also writes whatever other programs have
// written, which a few files' flushes do not wait for.
const std::size_t kFilesWorthAWholeFlush = 4;
}  // namespace

std::vector<bool> FlushFileSystemsOf(const std::vector<const oru::CFsHandle*>& files) {
  oru::IFileSystem& fs = oru::FileSystem();
  std::vector<bool> covered(files.size(), false);
  // Too few files for any file system to be worth a whole flush.
  if (files.size() < kFilesWorthAWholeFlush || !fs.SyncsFileSystems()) return covered;
  // Each file's device, and each device's count of files.
  std::vector<std::pair<bool, std::uint64_t>> devices(files.size(), {false, 0});
  std::map<std::uint64_t, std::size_t> counts;
  for (std::size_t i = 0; i < files.size(); ++i) {
    oru::FsInfo info;
    if (files[i] == nullptr || fs.InfoOf(*files[i], info) != 0) continue;
    devices[i] = {true, info.device};
    ++counts[info.device];
  }
  // Whether each device's flush went through, once made.
  std::map<std::uint64_t, bool> flushed;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (!devices[i].first || counts[devices[i].second] < kFilesWorthAWholeFlush) continue;
    const auto done = flushed.find(devices[i].second);
    covered[i] =
        done != flushed.end() ? done->second : (flushed[devices[i].second] = fs.SyncFileSystem(*files[i]) == 0);
  }
  return covered;
}

}  // namespace sv_store
