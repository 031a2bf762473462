#include <chrono>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/oru/file_system.h"
#include "platform/oru/log_message.h"
#include "store/housekeeping_report.h"
#include "store/live_marker.h"
#include "store/log_lines.h"
#include "store/orphan_copies.h"

namespace {
const char kLogSource[] = "SorvanePrivate";

// When the module was loaded, which is when its host started. File times
// are the system's own, so this is the real clock, not the agent's.
const std::int64_t kLoadedNs =
    std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count();

// File times lag the clock by a tick of the kernel's coarse time.
const std::int64_t kTimeSlackNs = 100000000;

// A copy another process of the agent is writing is one it created after
// that process started: an entry last written before this process started
// belongs to no operation running here, and one written since may be.
bool WrittenBeforeThisProcess(const oru::FsInfo& info) { return info.mtimeNs < kLoadedNs - kTimeSlackNs; }
}  // namespace

// A copy is abandoned when nothing can be writing it any more: it was last
// written before this process started, and no live process holds it (the
// writer keeps the lock its creation took until the operation has ended,
// so a copy whose record is not yet committed stays locked). The lock is
// held over the look-up and the removal: a writer whose creation meets a
// name so removed draws another. Only a definite "no record" removes it.
void sv_store::OrphanCopies::RemoveOrphanCopies(HousekeepingReport* report) {
  oru::CLogMessage* log = oru::CLogMessage::GetInstance();
  // A copy another process has written and not yet recorded looks just
  // like an orphan; on Windows only its age would tell them apart.
  if (!sv_store::AloneWithStore()) return;
  if (!m_store.EnsureDbOpen()) {
    log->log(oru::OruLogInfo, kLogSource, sv_store::kLineOrphansNoDatabase,
             "orphan copies: the database cannot be opened, err:%d", m_store.db.GetError());
    return;
  }
  oru::IFileSystem& fs = oru::FileSystem();
  for (const CopyKind kind : {CopyKind::kOwn, CopyKind::kShared}) {
    const std::string dir = m_store.StoreDirOf(kind);
    oru::CFsHandle folder;
    std::vector<std::string> names;
    // The copies records named just now are no orphans: only the others
    // are looked at one by one. Read before the listing, it leaves a copy
    // recorded since to that look.
    std::unordered_set<std::string> named;
    m_store.db.AddCopiesInUse(RecordedKind(kind), named);
    if (fs.OpenDirectory(dir, oru::FsLinks::FollowTrusted, nullptr, folder) != 0 || fs.ListDir(folder, names) != 0) {
      continue;  // housekeeping's own passes report a folder they cannot list
    }
    for (const std::string& name : names) {
      if (name == "." || name == ".." || !StoreContext::IsPlainStoredName(name) || named.count(name) != 0) continue;
      oru::FsInfo seen, opened;
      if (fs.InfoAt(folder, name, seen) != 0 || seen.kind != oru::FsInfo::File || !seen.trustedOwner ||
          !WrittenBeforeThisProcess(seen)) {
        continue;
      }
      oru::CFsHandle copy;
      if (fs.OpenFileAt(folder, name, oru::IFileSystem::Access::Read, copy) != 0) continue;
      if (fs.LockExclusive(copy, false) != 0) continue;  // its writer is alive
      if (fs.InfoOf(copy, opened) != 0 || !opened.SameFileAs(seen) || !WrittenBeforeThisProcess(opened)) continue;
      // A shared copy's name in writing is one no record can name: the
      // look-up says no for it as for an unused copy.
      const CSorvaneDatabase::Answer used = m_store.db.QuaraFileInUse(name, RecordedKind(kind));
      if (used != CSorvaneDatabase::Answer::kNo) {
        if (used == CSorvaneDatabase::Answer::kUnknown) {
          log->log(oru::OruLogInfo, kLogSource, sv_store::kLineOrphanUseUnknown,
                   "orphan copies: stored copy %s kept, its use cannot be told, SQLite Error:%d", name.c_str(),
                   m_store.db.GetError());
        }
        continue;
      }
      if (const int removed = fs.RemoveAt(folder, name)) {
        log->log(oru::OruLogInfo, kLogSource, sv_store::kLineOrphanNotRemoved,
                 "orphan copies: stored copy %s not removed, err:%d", name.c_str(), removed);
        continue;
      }
      log->log(oru::OruLogInfo, kLogSource, sv_store::kLineOrphanRemoved,
               "orphan copies: removed stored copy %s of kind %d, named by no record and written by no live process",
               name.c_str(), RecordedKind(kind));
      if (report != nullptr) ++report->orphansRemoved;
    }
  }
}
