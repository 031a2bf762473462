// One file's way through a quarantine: what was asked, what was opened and
// copied, and how it ended. The quarantine's steps fill it in turn, for one
// file alone or for each file of a batch.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "files/opened_path.h"
#include "platform/oru/file_system.h"
#include "store/copy_kind.h"
#include "store/fleet_tag.h"
#include "store/ret_codes.h"
#include "store/store_result.h"

namespace sv_store {

struct QuaraPlan {
  QuaraPlan(CopyKind kind_, std::string path_, std::string checksum_)
      : kind(kind_), path(std::move(path_)), checksum(std::move(checksum_)) {}

  CopyKind kind;
  std::string path;  // absolute
  std::string checksum;
  FleetTag fleet;  // the fleet command it applies, if any

  sv_files::OpenedFile source;
  std::string computed;  // the checksum the opened file was found to have
  std::string storedName;
  std::string storedPath;
  // A shared copy: the name the copy is written under until it is flushed.
  std::string tempName;
  // The copy, open until its data is flushed; wroteCopy once it was
  // created (a kind 1 copy already whole is not written again).
  oru::CFsHandle copy;
  bool wroteCopy = false;
  std::string descp;
  // Taken from everyone but the agent at every name (owner and mode);
  // undone, from `descp`, unless the file is taken.
  bool frozen = false;
  // The permission description was read (it may be empty); the freeze is
  // noted in the store (`freezeNoted`) until the quarantine ends.
  bool permissionRead = false;
  bool freezeNoted = false;
  // The holding folder its removal uses, noted in the store with the
  // record; `noted` once the note is written.
  std::string holdName;
  bool noted = false;
  // The names the file still has once its own is removed.
  std::uint32_t namesLeft = 0;

  // The text the caller came with, which a failed removal's log line
  // shows.
  std::string callerText;
  // The outcome, once there is one; its text is formed by whoever answers.
  bool decided = false;
  bool stored = false;
  Result outcome = Result::Untold(emRetFailed);

  void Decide(bool storedNow, Result result) {
    decided = true;
    stored = storedNow;
    outcome = std::move(result);
  }
};

}  // namespace sv_store
