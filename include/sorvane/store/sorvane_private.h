// The quarantine store: the directories quarantine/ and quara_hex/ and the
// database vestradb/webshell.db under <app>/../../globalcfg, where <app> is
// oru::CDirCom::currentAppPath(). Created by CSorvane::Init, which sets it up.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "database/sorvane_database.h"
#include "platform/common/singleton.h"
#include "platform/export.h"
#include "store/fleet_tag.h"
#include "store/housekeeping_report.h"
#include "store/ret_codes.h"

namespace sv_store {
struct StoreOperations;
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
  FleetTag fleet = FleetTag();  // its entry goes into the transaction of its record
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
  bool DoQuaraFile(const std::string& cmdIdx, const std::string& path, const std::string& checksum, std::string& err);
  // The same for many files at once, each with the answer DoQuaraFile
  // would give it, in the order of `requests`. The copies are flushed, the
  // store folder once and the records in one transaction, before any file
  // is removed; when that fails, each file goes the one-at-a-time way.
  void DoQuaraFiles(const std::vector<QuaraFileRequest>& requests, std::vector<QuaraFileAnswer>& answers);
  bool DoQuaraHex(const std::string& path, const std::string& checksum, std::string& err, emResotrOptRetCode& code);
  // The checksum of the newest record for the path.
  bool GetQuaraFileMd5(const std::string& path, std::string& checksum);

  // Restore: the newest record of the path and checksum goes back to the path.
  emResotrOptRetCode DoRestoreFile(const std::string& cmdIdx, const std::string& path, const std::string& checksum,
                                   std::string& err);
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
  void SetFleetCommand(const FleetTag& tag);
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
  CSorvanePrivate();

  // File primitives (store_files.h): deletion with retries and handle
  // release, whole-file reads and writes, readable error texts.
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
  std::string RandomFileName(const std::string& dir, const std::string& seedText);

  // Quarantine steps (quarantiner.h).
  bool DoQuaraFilePri(int kind, const std::string& cmdIdx, const std::string& path, const std::string& checksum,
                      std::string& err, emResotrOptRetCode& code);
  bool QuaraFile(int kind, const std::string& path, const std::string& checksum, std::string& err,
                 std::string& computed, emResotrOptRetCode& code);
  bool MakeSureDirPath(const std::string& dir, std::string& err);
  bool WebShellToDb(const std::string& srcpath, const std::string& checksum, const std::string& quarFile,
                    const std::string& permission, int kind, std::string& err);
  bool WebShellToDb_pri(const std::string& srcpath, const std::string& checksum, const std::string& quarFile,
                        const std::string& permission, int kind, std::string& err);
  bool GetQuaraRecordRowidAndType(const std::string& path, const std::string& checksum, std::int64_t& rowid, int& kind);

  // Restore steps (restorer.h).
  emResotrOptRetCode RestoreFile(int kind, const std::string& path, const std::string& checksum,
                                 const std::string& cmdIdx, std::int64_t rowid, std::string& err);
  emResotrOptRetCode RestoreFileToPath(int kind, const std::string& path, const std::string& checksum,
                                       std::int64_t rowid, std::string& err);
  emResotrOptRetCode CreateRestoreFileDir(const std::string& dir, const std::string& descp, std::string& err);

  // Restore by time (restore_by_time.h).
  void QuaraOrderListToRestoreOrderList(const std::list<QUARA_FILE_INFO>& records, std::list<QUARA_FILE_INFO>& order);
  // Look-ups in the hash indexes kept beside the order list and the results.
  bool IsPathInOrderList(const std::unordered_set<std::string>& listed, const std::string& path);
  bool IsRowidInMd5List(const std::unordered_set<std::int64_t>& rowids, std::int64_t rowid);

  // Housekeeping (housekeeper.h).
  void CleanupQuaraedFiles(HousekeepingReport* report = nullptr);
  void CleanupQuaraedHexFiles(HousekeepingReport* report = nullptr);
  void CleanupQuaraDatabase(HousekeepingReport* report = nullptr);

  std::string m_strQuaraDir;
  std::string m_strQuaraHexDir;
  std::string m_strDbPath;
  CSorvaneDatabase m_quaraDb;
  // Everything else, so that a step of the store changes no installed
  // header; made after the members above, which it refers to.
  std::unique_ptr<sv_store::StoreOperations> m_ops;

  // Tests look at the store's state from outside.
  friend class CSorvanePrivateProbe;
};
