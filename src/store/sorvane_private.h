// The quarantine store: the directories quarantine/ and quara_hex/ and the
// database vestradb/webshell.db under <app>/../../globalcfg, where <app> is
// oru::CDirCom::currentAppPath(). Created by CSorvane::Init, which sets it up.
#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <unordered_set>

#include "database/sorvane_database.h"
#include "platform/oru/file_system.h"
#include "platform/oru/status.h"
#include "store/ret_codes.h"
#include "module/sorvane_export.h"
#include "platform/common/singleton.h"

namespace sv_files {
struct OpenedFile;
struct OpenedParent;
}
namespace sv_store {
struct RestorePlan;
class StagingFile;
}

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
  bool DoQuaraHex(const std::string& path, const std::string& checksum, std::string& err,
                  emResotrOptRetCode& code);
  // The checksum of the newest record for the path.
  bool GetQuaraFileMd5(const std::string& path, std::string& checksum);

  // Restore: the newest record of the path and checksum goes back to the path.
  emResotrOptRetCode DoRestoreFile(const std::string& cmdIdx, const std::string& path,
                                   const std::string& checksum, std::string& err);
  emResotrOptRetCode DoRestoreHex(const std::string& path, const std::string& checksum, std::string& err);
  // Restores what was quarantined in the last `minutes` minutes, one record
  // per path; failures are appended to `results`.
  bool RestoreByMins(int minutes, bool force, std::list<RestortByminResult>& results);

  // Runs the three housekeeping passes, one second per entry.
  void RunHousekeeping();

 private:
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
  // Writes the stored copy of the opened file into the store folder of
  // `kind` and checks that what was copied is the file that was hashed.
  // `storedName` is the copy's name, `storedPath` its path.
  oru::Status StoreCopy(int kind, const sv_files::OpenedFile& source, const std::string& checksum,
                        const std::string& computed, std::string& storedName, std::string& storedPath);
  // Whether the stored copy `name` in `storeDir` is a regular file that
  // decodes to the bytes of `checksum`.
  bool StoredCopyDecodesTo(const oru::CFsHandle& storeDir, const std::string& name, const std::string& checksum);
  // After a name was removed while the file was being written to: the
  // file's whole content goes back under its name (or one beside it).
  void PutBackChanged(sv_files::OpenedFile& source, const std::string& descp);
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

  // Restore steps. `listed`, when given, is set to whether the restore put
  // the file back and so leaves its path listed in the white list with
  // `checksum`.
  emResotrOptRetCode RestoreFile(int kind, const std::string& path, const std::string& checksum,
                                 const std::string& cmdIdx, std::int64_t rowid, std::string& err,
                                 bool* listed = nullptr);
  emResotrOptRetCode RestoreFileToPath(int kind, const std::string& path, const std::string& checksum,
                                       std::int64_t rowid, std::string& err, bool* listed = nullptr);
  // Its steps, each on the plan the steps before filled in.
  oru::Status OpenRestoreTarget(sv_store::RestorePlan& plan);
  oru::Status RestorePermissionOnly(const sv_store::RestorePlan& plan);
  oru::Status OpenStoredCopy(sv_store::RestorePlan& plan);
  void LookAtTarget(sv_store::RestorePlan& plan);
  oru::Status DecodeIntoStaging(const sv_store::RestorePlan& plan, sv_store::StagingFile& staging);
  oru::Status DescribeStaging(const sv_store::RestorePlan& plan, const sv_store::StagingFile& staging);
  oru::Status PutStagingInPlace(const sv_store::RestorePlan& plan, sv_store::StagingFile& staging);
  void DropRestoredRecord(const sv_store::RestorePlan& plan);
  // No record to restore (`lookup` kNo), or none that could be read
  // (kUnknown): the file may already be back.
  emResotrOptRetCode RestoreMissingRecord(const std::string& path, const std::string& checksum,
                                          CSorvaneDatabase::Answer lookup, std::string& err);
  emResotrOptRetCode CreateRestoreFileDir(const std::string& dir, const std::string& descp, std::string& err);
  // Opens the folder a restore writes into, from the root through no link
  // of another user, making missing folders with the saved description.
  // `where` names a refused link or a folder that could not be made.
  int OpenRestoreDir(const std::string& dir, const std::string& descp, oru::CFsHandle& handle, std::string& where);
  // Removes a stored copy, trying once more after a pause.
  bool RemoveStoredCopy(const oru::CFsHandle& storeDir, const std::string& name, std::string& err);

  // Restore by time.
  void QuaraOrderListToRestoreOrderList(const std::list<QUARA_FILE_INFO>& records,
                                        std::list<QUARA_FILE_INFO>& order);
  // Look-ups in the hash indexes kept beside the order list and the results.
  bool IsPathInOrderList(const std::unordered_set<std::string>& listed, const std::string& path);
  bool IsRowidInMd5List(const std::unordered_set<std::int64_t>& rowids, std::int64_t rowid);

  // Housekeeping.
  void CleanupQuaraedFiles();
  void CleanupQuaraedHexFiles();
  void CleanupQuaraDatabase();
  // One calendar month before now, as a time value.
  static std::int64_t AgeLimit();

  std::string m_strQuaraDir;
  std::string m_strQuaraHexDir;
  std::string m_strDbPath;
  CSorvaneDatabase m_quaraDb;

  // Tests look at the store's state from outside.
  friend class CSorvanePrivateProbe;
};
