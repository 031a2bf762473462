// The quarantine store: the directories quarantine/ and quara_hex/ and the
// database vestradb/webshell.db under <app>/../../globalcfg, where <app> is
// oru::CDirCom::currentAppPath(). Created by CSorvane::Init, which sets it up.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "database/sorvane_database.h"
#include "platform/oru/file_system.h"
#include "platform/oru/status.h"
#include "store/fleet_tag.h"
#include "store/housekeeping_report.h"
#include "store/ret_codes.h"
#include "module/sorvane_export.h"
#include "platform/common/singleton.h"

namespace sv_files {
struct OpenedFile;
struct OpenedParent;
}
namespace sv_store {
struct QuaraPlan;
struct RestorePlan;
struct RestoreJob;
class StagingFile;
class RestoreActor;
class NewFolders;
}

// One server command to quarantine a file, and its answer as DoQuaraFile
// gives it.
struct QuaraFileRequest {
  std::string cmdIdx;
  std::string path;
  std::string checksum;
  FleetTag fleet = FleetTag();  // its entry goes into the transaction of its record
};
// A fleet command answered, and its replies as one text.
struct FleetReplies {
  FleetTag tag;
  std::string replies;
};
struct QuaraFileAnswer {
  bool stored = false;
  std::string err;
};
// One server command to restore a file, and its answer as DoRestoreFile
// gives it.
struct RestoreFileRequest {
  std::string cmdIdx;
  std::string path;
  std::string checksum;
};
struct RestoreFileAnswer {
  emResotrOptRetCode result = emRetFailed;
  std::string err;
};

class CSorvanePrivate;
extern template class SORVANE_API CSingleton<CSorvanePrivate>;

class SORVANE_API CSorvanePrivate : public CSingleton<CSorvanePrivate> {
  friend class CSingleton<CSorvanePrivate>;

 public:
  ~CSorvanePrivate() override;

  // Lays out the store and opens the database with its current schema.
  bool Init();
  // Closes the database; the paths stay.
  void Uninit();

  // Quarantine: check the checksum, store an encoded copy, record it,
  // delete the file; every failure after the copy is written is undone.
  bool DoQuaraFile(const std::string& cmdIdx, const std::string& path, const std::string& checksum,
                   std::string& err);
  // The same for many files at once, each with the answer DoQuaraFile
  // would give it, in the order of `requests`. The copies are flushed, the
  // store folder once and the records in one transaction, before any file
  // is removed; when that fails, each file goes the one-at-a-time way.
  void DoQuaraFiles(const std::vector<QuaraFileRequest>& requests, std::vector<QuaraFileAnswer>& answers);
  bool DoQuaraHex(const std::string& path, const std::string& checksum, std::string& err,
                  emResotrOptRetCode& code);
  // The checksum of the newest record for the path.
  bool GetQuaraFileMd5(const std::string& path, std::string& checksum);

  // Restore: the newest record of the path and checksum goes back to the path.
  emResotrOptRetCode DoRestoreFile(const std::string& cmdIdx, const std::string& path,
                                   const std::string& checksum, std::string& err);
  // The same for many files at once, each with the answer DoRestoreFile
  // would give it, in the order of `requests`. The white-list entries are
  // written in one commit before any file goes back, the files flushed and
  // their folders once each, and the records deleted in one transaction
  // before any copy is removed; what the group cannot make durable goes
  // the one-at-a-time way.
  void DoRestoreFiles(const std::vector<RestoreFileRequest>& requests, std::vector<RestoreFileAnswer>& answers);
  emResotrOptRetCode DoRestoreHex(const std::string& path, const std::string& checksum, std::string& err);
  // Restores what was quarantined in the last `minutes` minutes, one record
  // per path; failures are appended to `results`.
  bool RestoreByMins(int minutes, bool force, std::list<RestortByminResult>& results);

  // Runs the three housekeeping passes, one second per entry; `report`,
  // when given, follows them and gets what they could not do.
  void RunHousekeeping(HousekeepingReport* report = nullptr);

  // The fleet command that the next DoQuaraFile or DoRestoreFile applies:
  // its entry is written in the transaction of the record it changes. An
  // untagged one (the default) writes none.
  void SetFleetCommand(const FleetTag& tag) { m_fleetTag = tag; }
  // Whether the command has an entry (applied before), whether its replies
  // were written, and them.
  CSorvaneDatabase::Answer FindFleetEntry(const FleetTag& tag, bool& answered, std::string& replies);
  // Writes each command's replies, adding the entry of one that changed no
  // record, in one transaction; false when none is written.
  bool SaveFleetReplies(const std::vector<FleetReplies>& answered);
  // The commands whose acknowledgement the stream took: their entries may
  // go once the duplicate windows are past.
  bool MarkFleetAcked(const std::vector<std::string>& msgids);

 private:
  // Adds the entry of the tagged command, inside the caller's transaction.
  bool AddFleetEntry(const FleetTag& tag);
  // Deletes the record a quarantine wrote and failed to finish, with its
  // command's entry: the command is then as never applied.
  void DropUnfinishedRecord(const sv_store::QuaraPlan& plan);
  void SetUpFleetTable();
  void TrimFleetEntries();
  CSorvanePrivate();

  // File primitives: deletion with retries and handle release, whole-file
  // reads and writes, readable error texts.
  std::string GetErrorStr(int code);
  void CheckFileAttr(const std::string& path);
  bool RemoveFileHelper(const std::string& path, std::string& err);
  bool RemoveFile(const std::string& path, std::string& err, bool retry, bool releaseHandles);
  bool WriteNewFileHelper(const std::string& path, const std::string& content, std::string& err);
  bool WriteNewFile(const std::string& path, const std::string& content, std::string& err);
  bool ReadFullFileHelper(const std::string& path, std::string& content, std::string& err);
  bool ReadFullFile(const std::string& path, std::string& content, std::string& err);

  // The stored form of a quarantined file and the choice of its name.
  std::string FileDataEncode(const std::string& data);
  std::string FileDataDecode(const std::string& text);
  bool FileEnDecodeToFile(const std::string& src, const std::string& dest, bool encode, std::string& err);
  // A coded transfer's answer: true, or false with its text in `err`,
  // logged once.
  bool AnswerCoding(const oru::Status& status, std::string& err);
  std::string RandomFileName(const std::string& dir, const std::string& seedText);

  // Quarantine steps.
  bool DoQuaraFilePri(int kind, const std::string& cmdIdx, const std::string& path, const std::string& checksum,
                      std::string& err, emResotrOptRetCode& code);
  bool QuaraFile(int kind, const std::string& path, const std::string& checksum, std::string& err,
                 std::string& computed, emResotrOptRetCode& code);
  bool IsQuarantinedOnRecord(const std::string& path);
  // Opens the file to quarantine once, retrying like a deletion when
  // another process holds it without sharing.
  int OpenForQuarantine(const std::string& path, sv_files::OpenedFile& source);
  // One file's quarantine, every step in turn; the plan holds the outcome.
  void QuaraOne(sv_store::QuaraPlan& plan);
  // Its steps, each on the plan the steps before filled in. CheckSource
  // opens the file and compares its checksum; false when that decided
  // the outcome.
  bool CheckSource(sv_store::QuaraPlan& plan);
  // The store folder of `kind`, made when missing (kind 0) and opened.
  oru::Status OpenStoreDir(int kind, oru::CFsHandle& storeDir);
  // Writes the stored copy of the opened file into `storeDir` and checks
  // that what was copied is the file that was hashed; not flushed yet.
  oru::Status WriteCopy(sv_store::QuaraPlan& plan, const oru::CFsHandle& storeDir);
  // Flushes the copy's data (unless `flushed`: a flush of its file system
  // took it) and (kind 1) renames it into place; the store folder's flush
  // is the caller's, once for every copy it made.
  oru::Status SecureCopy(sv_store::QuaraPlan& plan, const oru::CFsHandle& storeDir, bool flushed = false);
  // Removes a copy that is not to stay; DropCopy also logs `err` and
  // returns it as the step's failure.
  void DiscardCopy(sv_store::QuaraPlan& plan, const oru::CFsHandle& storeDir);
  oru::Status DropCopy(sv_store::QuaraPlan& plan, const oru::CFsHandle& storeDir, const std::string& err);
  void DecideFailedCopy(sv_store::QuaraPlan& plan, const oru::Status& failed);
  void ReadPermission(sv_store::QuaraPlan& plan);
  // Reads the description, then takes the file from everyone else at all
  // its names and makes sure that no one is writing it; false when that
  // decided the outcome (and the file is as it was).
  bool FreezeSource(sv_store::QuaraPlan& plan);
  // Gives a frozen file that is not taken its owner and mode back.
  void ThawSource(sv_store::QuaraPlan& plan);
  // The answer of a file taken: "quara ok", and what of it remains.
  static std::string TakenText(const sv_store::QuaraPlan& plan);
  // The note of the holding folder the removal will use, written after
  // the record (a batch: in the records' transaction), and dropped once
  // the folder is gone.
  bool NoteHolding(sv_store::QuaraPlan& plan);
  // Notes the freezes about to be made, in one transaction when there are
  // several; false when no note could be written.
  bool NoteFreezes(const std::vector<sv_store::QuaraPlan*>& plans);
  bool DropFreezeNote(sv_store::QuaraPlan& plan);
  void DropHoldingNotes(const std::vector<const sv_store::QuaraPlan*>& plans);
  // Empties and removes the holding folders a removal cut short left
  // behind, as their notes tell; at start-up and in housekeeping.
  void ClearHoldingLeftovers();
  // A freeze whose quarantine was killed before its record: false while it
  // cannot be told, and its note stays.
  bool ClearFreezeLeftover(const oru::CFsHandle& dir, const CSorvaneDatabase::HoldingNote& note);
  // A restore's holding folder a kill left: false while it cannot be
  // told, and its note stays.
  bool ClearRestoreHolding(const oru::CFsHandle& dir, const CSorvaneDatabase::HoldingNote& note);
  // Removes the stored copies (and kind 1 copies' names in writing) that no
  // record names and that no process of the agent may still be writing: a
  // kill between a copy's creation and its record leaves them; at start-up
  // and in housekeeping. Counts them into `report` when there is one.
  void RemoveOrphanCopies(HousekeepingReport* report = nullptr);
  // Whether the opened `held` file is the one the note names, on record
  // with a copy that decodes to it.
  bool IsWholeQuarantine(const oru::CFsHandle& held, const CSorvaneDatabase::HoldingNote& note);
  bool FinishCutShortRemoval(const oru::CFsHandle& dir, const CSorvaneDatabase::HoldingNote& note);
  // Makes the table of the holding notes and clears what they tell of.
  void SetUpHoldingNotes();
  // Inserts the record with its holding note; false with the outcome
  // decided.
  bool RecordQuarantine(sv_store::QuaraPlan& plan);
  // Removes the file while its name still names it unchanged, or puts it
  // back; on failure the record goes again. The outcome is decided.
  // `dropNote` false leaves its holding note to the caller, which drops
  // the notes of many removals at once.
  bool RemoveSource(sv_store::QuaraPlan& plan, bool dropNote = true);
  // After a failure: the copy goes, unless it is a kind 1 copy in use.
  void RollBackCopy(const sv_store::QuaraPlan& plan);
  static int CopyLogLine(int kind);
  static const char* CopyLogText(int kind);
  // A batch: the files whose copies wait for one flush of the store folder
  // and one transaction of their records.
  class QuaraGroup;
  void CommitGroup(QuaraGroup& group, std::vector<QuaraFileAnswer>& answers);
  void FallBackOneByOne(QuaraGroup& group, std::vector<QuaraFileAnswer>& answers);
  // Whether the stored copy `name` in `storeDir` is a regular file that
  // decodes to the bytes of `checksum`.
  bool StoredCopyDecodesTo(const oru::CFsHandle& storeDir, const std::string& name, const std::string& checksum);
  // After a name was removed while the file was being written to: the
  // file's whole content goes back under its name (or one beside it);
  // false when it could not, and nothing of it is left at the name.
  bool PutBackChanged(sv_files::OpenedFile& source, const std::string& descp);
  bool MakeSureDirPath(const std::string& dir, std::string& err);
  bool WebShellToDb(const std::string& srcpath, const std::string& checksum, const std::string& quarFile,
                    const std::string& permission, int kind, std::string& err);
  bool WebShellToDb_pri(const std::string& srcpath, const std::string& checksum, const std::string& quarFile,
                        const std::string& permission, int kind, std::string& err);
  bool GetQuaraRecordRowidAndType(const std::string& path, const std::string& checksum, std::int64_t& rowid,
                                  int& kind);
  // Checks a store folder at start-up: the agent's own and private to it
  // (tightened when others could write to it); false refuses the store.
  bool SecureStoreFolder(const std::string& folder);
  // Makes the database file when there is none, private to the agent.
  void MakeDatabaseFile();
  // The database, reopened when it was closed.
  bool EnsureDbOpen();
  // The store directory of a kind (empty for an unknown kind).
  std::string StoreDirOf(int kind) const;
  // Whether a stored name read from the database names an entry directly
  // inside a store directory: not empty, no separator, drive or stream
  // mark, not "." or "..". A tampered database must not steer the store
  // to files elsewhere.
  static bool IsPlainStoredName(const std::string& name);
  // Whether a path lies in the store's own folder (the database, the
  // stored copies, the white list): a message or a record naming one of
  // them must not make the store delete or overwrite its own files.
  bool IsInsideStore(const std::string& path) const;

  // Restore steps.
  // The newest record of the path and checksum; false with the answer
  // decided when there is none or it cannot be read.
  bool FindRestoreRecord(const std::string& path, const std::string& checksum, int& kind, std::int64_t& rowid,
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
  bool ReadRestoreRecord(sv_store::RestoreJob& job, emResotrOptRetCode& result, std::string& err);
  bool OpenRestore(sv_store::RestoreJob& job, emResotrOptRetCode& result, std::string& err,
                   const std::function<void()>& beforeWait = nullptr);
  // Decodes the copy into the staging file beside the path and describes
  // it; not flushed yet.
  oru::Status StageRestore(sv_store::RestoreJob& job);
  // Flushes a restored file, or the folder it went into.
  oru::Status SyncRestored(const oru::CFsHandle& handle);
  // Renames the flushed staging file onto the path, checking it took it.
  oru::Status PlaceStaging(sv_store::RestoreJob& job);
  // After a failure: the file, out of new folders that are not in place.
  void UndoUnplaced(sv_store::RestoreJob& job);
  oru::Status OpenStoredCopy(sv_store::RestorePlan& plan);
  oru::Status WaitForOtherRestores(sv_store::RestorePlan& plan, const std::function<void()>& beforeWait);
  // `madeFolders`: missing folders were made, to be put in place with the
  // file (PlaceNewFolders).
  oru::Status OpenRestoreTarget(sv_store::RestorePlan& plan, sv_store::RestoreActor& actor,
                                sv_store::NewFolders& folders, bool& madeFolders);
  oru::Status RestorePermissionOnly(const sv_store::RestorePlan& plan, sv_store::RestoreActor& actor);
  void LookAtTarget(sv_store::RestorePlan& plan, sv_store::RestoreActor& actor);
  oru::Status DecodeIntoStaging(const sv_store::RestorePlan& plan, sv_store::StagingFile& staging,
                                sv_store::RestoreActor& actor);
  oru::Status DescribeStaging(const sv_store::RestorePlan& plan, const sv_store::StagingFile& staging);
  oru::Status PlaceNewFolders(const sv_store::RestorePlan& plan, sv_store::NewFolders& folders);
  // The restored file, out of new folders that could not be put in place.
  void RemoveFromNewFolder(const sv_store::RestorePlan& plan);
  // The record goes first, and the copy only when it went.
  oru::Status DropRestoredRecord(const sv_store::RestorePlan& plan);
  void RemoveRestoredCopy(const sv_store::RestorePlan& plan);
  // A group of restores: files that go back together, sharing their
  // flushes and commits.
  class RestoreGroup;
  // Adds the restore of the record to the group, or answers it when that
  // is decided before its file goes back.
  void AddRestore(RestoreGroup& group, std::size_t index, int kind, const std::string& path,
                  const std::string& checksum, std::int64_t rowid, std::vector<RestoreFileAnswer>& answers);
  void CommitRestores(RestoreGroup& group, std::vector<RestoreFileAnswer>& answers);
  // What the group could not make durable, restored one at a time.
  void RestoreAlone(std::vector<std::unique_ptr<sv_store::RestoreJob>>& jobs, const std::vector<std::size_t>& indices,
                    std::vector<RestoreFileAnswer>& answers);
  // A restore refused: why, in the log and in the reply.
  oru::Status Refused(const sv_store::RestorePlan& plan, const sv_store::RestoreActor& actor, const std::string& why);
  // A folder of the path could not be opened or made (`deed`: "reach",
  // "make"), or the user whose rights the restore took may not do that.
  oru::Status FolderFailed(const sv_store::RestorePlan& plan, const sv_store::RestoreActor& actor,
                           const std::string& what, const char* deed, const std::string& folder, int code);
  // No record to restore (`lookup` kNo), or none that could be read
  // (kUnknown): the file may already be back.
  emResotrOptRetCode RestoreMissingRecord(const std::string& path, const std::string& checksum,
                                          CSorvaneDatabase::Answer lookup, std::string& err);
  emResotrOptRetCode CreateRestoreFileDir(const std::string& dir, const std::string& descp, std::string& err);
  // Removes a stored copy, trying once more after a pause.
  bool RemoveStoredCopy(const oru::CFsHandle& storeDir, const std::string& name, std::string& err);

  // Restore by time.
  // Whether the file of `checksum` is at `path`; kUnknown when it could
  // not be read.
  enum class FileBack { kNo, kYes, kUnknown };
  FileBack IsFileBack(const std::string& path, const std::string& checksum);
  // Drops the white-list entries that restores killed half way left for
  // files still in quarantine (of `records`, or of every record), and their
  // staging files.
  void DropStaleRestoreListings(const std::list<QUARA_FILE_INFO>& records);
  void DropStaleRestoreListings();
  void QuaraOrderListToRestoreOrderList(const std::list<QUARA_FILE_INFO>& records,
                                        std::list<QUARA_FILE_INFO>& order);
  // Look-ups in the hash indexes kept beside the order list and the results.
  bool IsPathInOrderList(const std::unordered_set<std::string>& listed, const std::string& path);
  bool IsRowidInMd5List(const std::unordered_set<std::int64_t>& rowids, std::int64_t rowid);

  // Housekeeping.
  void CleanupQuaraedFiles(HousekeepingReport* report = nullptr);
  void CleanupQuaraedHexFiles(HousekeepingReport* report = nullptr);
  void CleanupQuaraDatabase(HousekeepingReport* report = nullptr);
  // One calendar month before now, as a time value.
  static std::int64_t AgeLimit();

  std::string m_strQuaraDir;
  std::string m_strQuaraHexDir;
  std::string m_strDbPath;
  CSorvaneDatabase m_quaraDb;
  FleetTag m_fleetTag;

  // Tests look at the store's state from outside.
  friend class CSorvanePrivateProbe;
};
