// The steps of a quarantine: check the checksum, store an encoded copy,
// record it, delete the file; every failure after the copy is written is
// undone. quarantine_batch.h runs them, for one file or many. Internal to
// the store.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "database/sorvane_database.h"
#include "platform/oru/file_system.h"
#include "store/ret_codes.h"
#include "store/store_context.h"
#include "store/store_result.h"

namespace sv_files {
struct OpenedFile;
class HeldFolders;
}  // namespace sv_files

namespace sv_store {

struct QuaraPlan;
class FleetLedger;

class Quarantiner {
 public:
  Quarantiner(StoreContext& store, FleetLedger& fleet) : m_store(store), m_fleet(fleet) {}

  // The checksum of the newest record for the path.
  bool GetQuaraFileMd5(const std::string& path, std::string& checksum);
  bool IsQuarantinedOnRecord(const std::string& path);
  // Opens the file to quarantine once, retrying like a deletion when
  // another process holds it without sharing; its folder from `held` when
  // given (see OpenFileOf).
  int OpenForQuarantine(const std::string& path, sv_files::OpenedFile& source, sv_files::HeldFolders* held = nullptr);
  // The steps of a quarantine, each on the plan the steps before filled
  // in; quarantine_batch.h runs them in turn. CheckSource
  // opens the file (its folder from `held` when given) and compares its
  // checksum; false when that decided the outcome.
  bool CheckSource(QuaraPlan& plan, sv_files::HeldFolders* held = nullptr);
  // The store folder of `kind`, made when missing (own copies) and opened.
  Result OpenStoreDir(CopyKind kind, oru::CFsHandle& storeDir);
  // Writes the stored copy of the opened file into `storeDir` and checks
  // that what was copied is the file that was hashed; not flushed yet.
  Result WriteCopy(QuaraPlan& plan, const oru::CFsHandle& storeDir);
  // Flushes the copy's data (unless `flushed`: a flush of its file system
  // took it) and (a shared copy) renames it into place; the store folder's flush
  // is the caller's, once for every copy it made.
  Result SecureCopy(QuaraPlan& plan, const oru::CFsHandle& storeDir, bool flushed = false);
  // Removes a copy that is not to stay; DropCopy also logs `err` and
  // returns it as the step's failure.
  void DiscardCopy(QuaraPlan& plan, const oru::CFsHandle& storeDir);
  Result DropCopy(QuaraPlan& plan, const oru::CFsHandle& storeDir, const std::string& err);
  void DecideFailedCopy(QuaraPlan& plan, const Result& failed);
  void ReadPermission(QuaraPlan& plan);
  // Reads the description, then takes the file from everyone else at all
  // its names and makes sure that no one is writing it; false when that
  // decided the outcome (and the file is as it was).
  bool FreezeSource(QuaraPlan& plan);
  // Gives a frozen file that is not taken its owner and mode back.
  void ThawSource(QuaraPlan& plan);
  // The answer of a file taken: "quara ok", and what of it remains.
  static std::string TakenText(const QuaraPlan& plan);
  // The note of the holding folder the removal will use (`holdName`, a new
  // one unless it was chosen already; the file's entry in it is its own
  // name), written after the record (a batch: in the records'
  // transaction), and dropped once the folder is gone.
  bool NoteHolding(QuaraPlan& plan);
  static std::string NewHoldingName();
  // Notes the freezes about to be made, in one transaction when there are
  // several; false when no note could be written.
  bool NoteFreezes(const std::vector<QuaraPlan*>& plans);
  bool DropFreezeNote(QuaraPlan& plan);
  void DropHoldingNotes(const std::vector<const QuaraPlan*>& plans);
  // Inserts the record with its holding note; false with the outcome
  // decided.
  bool RecordQuarantine(QuaraPlan& plan);
  // Removes the file while its name still names it unchanged, or puts it
  // back; on failure the record goes again. The outcome is decided. `hold`,
  // when given, is its holding folder, made by the caller and shared with
  // the other removals of its group from the same folder. Its holding note
  // is the caller's to drop (DropHoldingNotes), with those of the other
  // removals of its group.
  bool RemoveSource(QuaraPlan& plan, const oru::CFsHandle* hold = nullptr);
  // After a failure: the copy goes from `storeDir`, unless it is a shared
  // copy in use.
  void RollBackCopy(const QuaraPlan& plan, const oru::CFsHandle& storeDir);
  static int CopyLogLine(CopyKind kind);
  static const char* CopyLogText(CopyKind kind);
  // Whether the stored copy `name` in `storeDir` is a regular file that
  // decodes to the bytes of `checksum`.
  bool StoredCopyDecodesTo(const oru::CFsHandle& storeDir, const std::string& name, const std::string& checksum);
  // After a name was removed while the file was being written to: the
  // file's whole content goes back under its name (or one beside it);
  // false when it could not, and nothing of it is left at the name.
  bool PutBackChanged(sv_files::OpenedFile& source, const std::string& descp);
  Result MakeSureDirPath(const std::string& dir);
  Result WebShellToDb(const std::string& srcpath, const std::string& checksum, const std::string& quarFile,
                      const std::string& permission, int kind);
  Result WebShellToDb_pri(const std::string& srcpath, const std::string& checksum, const std::string& quarFile,
                          const std::string& permission, int kind);

 private:
  StoreContext& m_store;
  FleetLedger& m_fleet;
};

}  // namespace sv_store
