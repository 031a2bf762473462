// One restore in the making: its plan and what acts on it (the identity it
// takes in the path's folders, the folders it makes, the staging file it
// decodes into). A restore on its own and a restore in a group go through
// the same steps on it; only their flushes and commits are shared in a
// group.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "store/restore_folders.h"
#include "store/restore_plan.h"
#include "store/staging_file.h"

namespace sv_store {

class FolderListing;

struct RestoreJob {
  RestoreJob(CopyKind kind, std::string path, std::string checksum, std::int64_t rowid) {
    plan.kind = kind;
    plan.path = std::move(path);
    plan.checksum = std::move(checksum);
    plan.rowid = rowid;
  }
  RestoreJob(const RestoreJob&) = delete;
  RestoreJob& operator=(const RestoreJob&) = delete;

  // Declared in the order they are made: each goes before those it uses.
  RestorePlan plan;
  std::unique_ptr<RestoreActor> actor;
  std::unique_ptr<HoldingRecorder> recorder;
  std::unique_ptr<NewFolders> folders;
  std::unique_ptr<StagingFile> staging;
  // Missing folders of the path were made, to take their place with the
  // file.
  bool madeFolders = false;
  // Its staging file could not be created or written for want of space.
  bool wantedSpace = false;
  // The names of its folder, shared with the group's other restores there.
  FolderListing* listing = nullptr;
};

}  // namespace sv_store
