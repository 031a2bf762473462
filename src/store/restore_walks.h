// The folders a group's restores go into, each walked once. The next
// restore into the same folder takes the folder the first walk opened and
// the identity it decided, as a quarantine group's files share their
// folder's walk: a folder renamed after its walk does not move where the
// group's files go. A group lets its walks go when it is done.
// Internal to the store.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/oru/file_system.h"
#include "store/restore_folders.h"

namespace sv_store {

struct RestoreJob;

// A folder's names, read once for the restores that look for their staging
// leftovers in it.
class FolderListing {
 public:
  // The names in `dir`, read on the first call; null when they could not be
  // read.
  const std::vector<std::string>* Names(const oru::CFsHandle& dir);

 private:
  bool m_bRead = false;
  int m_error = 0;
  std::vector<std::string> m_names;
};

class RestoreWalks {
 public:
  // The job's folder from an earlier walk of the same folder for a file
  // the decision fits: its plan's `dir` a view of the held folder, `name`
  // the path's last component, the actor the identity decided then.
  bool Reuse(RestoreJob& job);
  // Holds the folder the job's walk reached, which existed: its `dir`
  // becomes a view of it.
  void Keep(RestoreJob& job);
  // The views handed out must be gone.
  void Clear() { m_walks.clear(); }

 private:
  struct Walk {
    std::string dirText;
    RestoreActor::Decision decided;
    oru::CFsHandle dir;
    FolderListing listing;
  };
  std::vector<std::unique_ptr<Walk>> m_walks;
};

}  // namespace sv_store
