// One file's restore: the newest record of the path and checksum goes back
// to the path, with its permissions. Its steps are shared with a restore of
// many files at once (restore_batch.h). Internal to the store.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "database/sorvane_database.h"
#include "platform/oru/file_system.h"
#include "store/copy_kind.h"
#include "store/ret_codes.h"
#include "store/store_context.h"
#include "store/store_result.h"

namespace sv_store {

struct RestorePlan;
struct RestoreJob;
class StagingFile;
class RestoreActor;
class NewFolders;
class RestoreWalks;
class FleetLedger;

class Restorer {
 public:
  Restorer(StoreContext& store, FleetLedger& fleet) : m_store(store), m_fleet(fleet) {}

  Result DoRestoreFile(const std::string& cmdIdx, const std::string& path, const std::string& checksum);
  Result DoRestoreHex(const std::string& path, const std::string& checksum);
  // The newest record of the path and checksum; false with the answer
  // decided when there is none or it cannot be read.
  bool FindRestoreRecord(const std::string& path, const std::string& checksum, CopyKind& kind, std::int64_t& rowid,
                         Result& answer);
  Result RestoreFile(int kind, const std::string& path, const std::string& checksum, const std::string& cmdIdx,
                     std::int64_t rowid);
  Result RestoreFileToPath(int kind, const std::string& path, const std::string& checksum, std::int64_t rowid);
  // The same for the fleet command `fleet`, whose entry goes in with the
  // record's deletion.
  Result RestoreOne(CopyKind kind, const std::string& path, const std::string& checksum, std::int64_t rowid,
                    const FleetTag& fleet);
  // Its steps, each on the job the steps before filled in. The first two
  // give false with the answer decided: the record is read (and its path
  // checked), then its copy opened and locked and the path's folder
  // reached or its missing folders made; `beforeWait`, when given, runs
  // before waiting for another process's restore of the same copy.
  bool ReadRestoreRecord(RestoreJob& job, Result& answer);
  // With `walks`, a folder walked for an earlier restore of the group is
  // taken from there, and a new walk is kept there.
  bool OpenRestore(RestoreJob& job, Result& answer, const std::function<void()>& beforeWait = nullptr,
                   RestoreWalks* walks = nullptr);
  // Decodes the copy into the staging file beside the path and describes
  // it; not flushed yet.
  Result StageRestore(RestoreJob& job);
  // Flushes a restored file, or the folder it went into.
  Result SyncRestored(const oru::CFsHandle& handle);
  // Renames the flushed staging file onto the path, checking it took it.
  Result PlaceStaging(RestoreJob& job);
  // After a failure: the file, out of new folders that are not in place.
  void UndoUnplaced(RestoreJob& job);
  // The record goes first, and the copy only when it went.
  Result DropRestoredRecord(const RestorePlan& plan);
  // The record's deletion and its fleet command's entry, inside the
  // caller's transaction when it has a fleet command.
  bool DeleteRecord(const RestorePlan& plan);
  void RemoveRestoredCopy(const RestorePlan& plan);
  // Puts the folders a restore made, with the file in them, in place.
  Result PlaceNewFolders(const RestorePlan& plan, NewFolders& folders);
  Result CreateRestoreFileDir(const std::string& dir, const std::string& descp);

 private:
  Result OpenStoredCopy(RestorePlan& plan);
  Result WaitForOtherRestores(RestorePlan& plan, const std::function<void()>& beforeWait);
  // `madeFolders`: missing folders were made, to be put in place with the
  // file (PlaceNewFolders).
  Result OpenRestoreTarget(RestorePlan& plan, RestoreActor& actor, NewFolders& folders, bool& madeFolders);
  Result RestorePermissionOnly(const RestorePlan& plan, RestoreActor& actor);
  void LookAtTarget(RestorePlan& plan, RestoreActor& actor);
  Result DecodeIntoStaging(RestoreJob& job, StagingFile& staging);
  Result DescribeStaging(const RestorePlan& plan, const StagingFile& staging);
  // The restored file, out of new folders that could not be put in place.
  void RemoveFromNewFolder(const RestorePlan& plan);
  // A restore refused: why, in the log and in the reply.
  Result Refused(const RestorePlan& plan, const RestoreActor& actor, const std::string& why);
  // A folder of the path could not be opened or made (`deed`: "reach",
  // "make"), or the user whose rights the restore took may not do that.
  Result FolderFailed(const RestorePlan& plan, const RestoreActor& actor, const std::string& what, const char* deed,
                      const std::string& folder, int code);
  // No record to restore (`lookup` kNo), or none that could be read
  // (kUnknown): the file may already be back.
  Result RestoreMissingRecord(const std::string& path, const std::string& checksum, CSorvaneDatabase::Answer lookup);

  StoreContext& m_store;
  FleetLedger& m_fleet;
};

}  // namespace sv_store
