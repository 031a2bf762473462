/*
 * Keeps one locked marker file per process in a store's database folder and tells from the other
 * markers there whether anyone else is using the store. Claiming creates a randomly named file,
 * locks it and keeps its handle open in a single per-process state, which release and the check
 * also read under the same mutex. The check tries the lock of each other marker it finds, so a
 * claim must have succeeded before it can answer true.
 */
#include "store/live_marker.h"

#include <mutex>
#include <vector>

#include "files/opened_path.h"
#include "platform/oru/file_system.h"

namespace sv_store {

namespace {

const char kPrefix[] = "sorvane-live-";
const std::size_t kRandomLength = 16;

// A valid `file` is what says a marker is held; `dir` and `name` are filled in only once the lock
// has been confirmed.
struct Marker {
  std::mutex mutex;
  std::string dir;
  std::string name;
  oru::CFsHandle file;
};

Marker& ThisProcess() {
  static Marker marker;
  return marker;
}

// The prefix has 13 characters without its terminating null, so a marker's name has 13 + 16 = 29;
// other files in the folder fail this and are left alone.
bool IsMarkerName(const std::string& name) {
  return name.size() == sizeof(kPrefix) - 1 + kRandomLength && name.compare(0, sizeof(kPrefix) - 1, kPrefix) == 0;
}

// The caller must already hold the mutex, which is not recursive.
void ReleaseLocked(Marker& marker) {
  if (!marker.file.valid()) return;
  marker.file.reset();
  oru::CFsHandle dir;
  if (oru::FileSystem().OpenDirectory(marker.dir, oru::FsLinks::FollowTrusted, nullptr, dir) == 0) {
    oru::FileSystem().RemoveAt(dir, marker.name);
  }
  marker.dir.clear();
  marker.name.clear();
}

}  // namespace

int ClaimLiveMarker(const std::string& dbDir) {
  Marker& marker = ThisProcess();
  std::lock_guard<std::mutex> hold(marker.mutex);
  if (marker.file.valid() && marker.dir == dbDir) return 0;
  // From here a failed claim leaves the process with no marker, even if it held one for another
  // folder.
  ReleaseLocked(marker);
  oru::IFileSystem& fs = oru::FileSystem();
  oru::CFsHandle dir;
  if (const int err = fs.OpenDirectory(dbDir, oru::FsLinks::FollowTrusted, nullptr, dir)) return err;
  int err = 0;
  for (int attempt = 0; attempt < 4; ++attempt) {
    const std::string random = sv_files::UnguessableName(kRandomLength);
    if (random.empty()) return fs.NotAFileCode();
    const std::string name = kPrefix + random;
    err = fs.CreateFileAt(dir, name, marker.file);
    if (err != 0) continue;
    // Another process may have taken the new marker for a dead one's, and
    // removed it, before it was locked: only a locked marker still at its
    // name counts.
    oru::FsInfo mine, named;
    err = fs.LockExclusive(marker.file, false);
    if (err == 0) err = fs.InfoOf(marker.file, mine);
    if (err == 0) err = fs.InfoAt(dir, name, named);
    if (err != 0 || !named.SameFileAs(mine)) {
      marker.file.reset();
      if (err == 0) err = fs.ChangedCode();
      continue;
    }
    marker.dir = dbDir;
    marker.name = name;
    return 0;
  }
  return err;
}

void ReleaseLiveMarker() {
  Marker& marker = ThisProcess();
  std::lock_guard<std::mutex> hold(marker.mutex);
  ReleaseLocked(marker);
}

bool AloneWithStore() {
  Marker& marker = ThisProcess();
  std::lock_guard<std::mutex> hold(marker.mutex);
  if (!marker.file.valid()) return false;
  oru::IFileSystem& fs = oru::FileSystem();
  oru::CFsHandle dir;
  std::vector<std::string> names;
  if (fs.OpenDirectory(marker.dir, oru::FsLinks::FollowTrusted, nullptr, dir) != 0 || fs.ListDir(dir, names) != 0) {
    return false;
  }
  bool alone = true;
  for (const std::string& name : names) {
    if (name == marker.name || !IsMarkerName(name)) continue;
    oru::CFsHandle other;
    oru::FsInfo info;
    // A marker that cannot be opened or locked belongs to a live process
    // (or cannot be told from one).
    if (fs.OpenFileAt(dir, name, oru::IFileSystem::Access::Read, other) != 0 || fs.InfoOf(other, info) != 0 ||
        !info.trustedOwner || fs.LockExclusive(other, false) != 0) {
      // The loop goes on after a live marker so that dead ones later in the listing are still
      // removed.
      alone = false;
      continue;
    }
    other.reset();
    fs.RemoveAt(dir, name);
  }
  return alone;
}

}  // namespace sv_store
