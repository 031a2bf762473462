// One file's restore: the newest record of the path and checksum goes back
// to the path, with its permissions. Its steps are shared with a restore of
// many files at once (restore_batch.h). Internal to the store.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "database/sorvane_database.h"
#include "platform/oru/file_system.h"
#include "platform/oru/status.h"
#include "store/copy_kind.h"
#include "store/ret_codes.h"
#include "store/store_context.h"

namespace sv_store {

struct RestorePlan;
struct RestoreJob;
class StagingFile;
class RestoreActor;
class NewFolders;
class FleetLedger;

class Restorer {
 public:
  Restorer(StoreContext& store, FleetLedger& fleet) : m_store(store), m_fleet(fleet) {}

  emResotrOptRetCode DoRestoreFile(const std::string& cmdIdx, const std::string& path, const std::string& checksum,
                                   std::string& err);
  emResotrOptRetCode DoRestoreHex(const std::string& path, const std::string& checksum, std::string& err);
  // The newest record of the path and checksum; false with the answer
  // decided when there is none or it cannot be read.
  bool FindRestoreRecord(const std::string& path, const std::string& checksum, CopyKind& kind, std::int64_t& rowid,
                         emResotrOptRetCode& result, std::string& err);
  // A restore's answer from the status of the step that ended it.
  static emResotrOptRetCode Answered(const oru::Status& status, std::string& err);
  emResotrOptRetCode RestoreFile(int kind, const std::string& path, const std::string& checksum,
                                 const std::string& cmdIdx, std::int64_t rowid, std::string& err);
  emResotrOptRetCode RestoreFileToPath(int kind, const std::string& path, const std::string& checksum,
                                       std::int64_t rowid, std::string& err);
  // Its steps, each on the job the steps before filled in. The first two
  // give false with the answer decided: the record is read (and its path
  // checked), then its copy opened and locked and the path's folder
  // reached or its missing folders made; `beforeWait`, when given, runs
  // before waiting for another process's restore of the same copy.
  bool ReadRestoreRecord(RestoreJob& job, emResotrOptRetCode& result, std::string& err);
  bool OpenRestore(RestoreJob& job, emResotrOptRetCode& result, std::string& err,
                   const std::function<void()>& beforeWait = nullptr);
  // Decodes the copy into the staging file beside the path and describes
  // it; not flushed yet.
  oru::Status StageRestore(RestoreJob& job);
  // Flushes a restored file, or the folder it went into.
  oru::Status SyncRestored(const oru::CFsHandle& handle);
  // Renames the flushed staging file onto the path, checking it took it.
  oru::Status PlaceStaging(RestoreJob& job);
  // After a failure: the file, out of new folders that are not in place.
  void UndoUnplaced(RestoreJob& job);
  // The record goes first, and the copy only when it went.
  oru::Status DropRestoredRecord(const RestorePlan& plan);
  void RemoveRestoredCopy(const RestorePlan& plan);
  // Puts the folders a restore made, with the file in them, in place.
  oru::Status PlaceNewFolders(const RestorePlan& plan, NewFolders& folders);
  emResotrOptRetCode CreateRestoreFileDir(const std::string& dir, const std::string& descp, std::string& err);

 private:
  oru::Status OpenStoredCopy(RestorePlan& plan);
  oru::Status WaitForOtherRestores(RestorePlan& plan, const std::function<void()>& beforeWait);
  // `madeFolders`: missing folders were made, to be put in place with the
  // file (PlaceNewFolders).
  oru::Status OpenRestoreTarget(RestorePlan& plan, RestoreActor& actor, NewFolders& folders, bool& madeFolders);
  oru::Status RestorePermissionOnly(const RestorePlan& plan, RestoreActor& actor);
  void LookAtTarget(RestorePlan& plan, RestoreActor& actor);
  oru::Status DecodeIntoStaging(const RestorePlan& plan, StagingFile& staging, RestoreActor& actor);
  oru::Status DescribeStaging(const RestorePlan& plan, const StagingFile& staging);
  // The restored file, out of new folders that could not be put in place.
  void RemoveFromNewFolder(const RestorePlan& plan);
  // A restore refused: why, in the log and in the reply.
  oru::Status Refused(const RestorePlan& plan, const RestoreActor& actor, const std::string& why);
  // A folder of the path could not be opened or made (`deed`: "reach",
  // "make"), or the user whose rights the restore took may not do that.
  oru::Status FolderFailed(const RestorePlan& plan, const RestoreActor& actor, const std::string& what,
                           const char* deed, const std::string& folder, int code);
  // No record to restore (`lookup` kNo), or none that could be read
  // (kUnknown): the file may already be back.
  emResotrOptRetCode RestoreMissingRecord(const std::string& path, const std::string& checksum,
                                          CSorvaneDatabase::Answer lookup, std::string& err);

  StoreContext& m_store;
  FleetLedger& m_fleet;
};

}  // namespace sv_store
