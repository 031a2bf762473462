// The quarantine database, webshell.db: one row of webshell_quarantine per
// quarantined file, identified by SQLite's rowid (a larger rowid is a later
// record). Every operation prepares, runs and releases its own statement;
// a failure returns false and records the failing object's SQLite code as
// the last error (GetError). Nothing here logs: what InitTables leaves out
// is handed to the caller, which does.
#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <unordered_set>
#include <vector>

#include "database/quara_file_info.h"
#include "platform/common/sqlite_db.h"
#include "platform/export.h"

class SORVANE_API CSorvaneDatabase : public CSqliteDb {
 public:
  // The answer of a look-up that can fail. Only kNo, a query that ran and
  // found no row, may lead to a deletion; kUnknown records the failing
  // object's code as the last error (a closed database leaves it alone).
  enum class Answer { kNo, kYes, kUnknown };

  // An index that InitTables could not build, with the SQLite code.
  struct SkippedIndex {
    std::string name;
    int code;
  };

  CSorvaneDatabase();
  ~CSorvaneDatabase() override;

  // Whether the records' table is there: kNo for a database made anew
  // (or emptied), which InitTables would give an empty table.
  Answer HasQuaraTable();
  // Creates both tables, upgrades an older webshell_quarantine and indexes
  // the columns the record statements look up. An index that cannot be
  // built (one damaged page of an older table is enough) is left out and
  // named in `skipped`: every record statement works without it, only
  // slower, and the next start tries again.
  bool InitTables(std::vector<SkippedIndex>& skipped);
  bool InitTables();
  // Adds the columns permission and quara_type where they are missing.
  bool UpgradeQuaraTable();

  bool InsertQuaraRecord(const std::string& srcpath, const std::string& checksum, const std::string& quaratine_time,
                         const std::string& quar_file, const std::string& permission, int quara_type);
  bool GetQuaraFileByRowid(std::int64_t rowid, std::string& quar_file, std::string& permission);
  // The same, telling a record that is not there from one that could not
  // be read.
  Answer FindQuaraFileByRowid(std::int64_t rowid, std::string& quar_file, std::string& permission);
  // Appends the records of the last `minutes` minutes, oldest first.
  bool GetQuaraRecordsAfterTime(int minutes, std::list<QUARA_FILE_INFO>& records);
  // Every record, oldest first, for listing. Unlike the look-ups above, a
  // row with a field that cannot be read ends the reading: `rowsRead` is
  // then false, and the result with it.
  bool GetAllQuaraRecords(std::vector<QUARA_FILE_INFO>& records, bool& rowsRead);
  // The newest record of the path and checksum.
  Answer FindRowidAndTypeByPathMd5(const std::string& srcpath, const std::string& checksum, std::int64_t& rowid,
                                   int& quara_type);
  bool GetRowidAndTypeByPathMd5(const std::string& srcpath, const std::string& checksum, std::int64_t& rowid,
                                int& quara_type);
  // The checksum of the newest record of the path.
  bool GetMd5ByPath(const std::string& srcpath, std::string& checksum);
  bool GetRowidsBeforeTime(const std::string& time, std::vector<std::int64_t>& rowids);
  // Whether a record of the kind names the stored copy.
  Answer QuaraFileInUse(const std::string& quar_file, int quara_type);
  // Adds the stored copies that records of the kind name, as many as could
  // be read: a copy left out may be named all the same.
  void AddCopiesInUse(int quara_type, std::unordered_set<std::string>& names);
  // The same with a failure read as no: for callers that only need a yes.
  bool IsQuaraFileInDb(const std::string& quar_file, int quara_type);
  bool DeleteLastRecordByPathMd5(const std::string& srcpath, const std::string& checksum);
  bool DeleteRecordByRowid(std::int64_t rowid);
  bool DeleteRecordByQuaraFile(const std::string& quar_file, int quara_type);

  // A holding folder a removal makes beside a quarantined file (a removal
  // killed half way leaves it, with the file): where it is, what it holds
  // and what that file was, noted before the folder is made.
  struct HoldingNote {
    std::string parent;  // the folder's path as the walk reached it
    std::string hold;    // the holding folder's name in it
    std::string name;    // the file's name in it
    std::string srcpath;
    std::string checksum;
    std::string quar_file;  // its stored copy
    int quara_type = 0;
    std::int64_t device = 0;
    std::int64_t inode = 0;
    std::string permission;  // the file's own, to give back with it
  };
  bool InitHoldingTable();
  bool AddHoldingNote(const HoldingNote& note);
  bool DropHoldingNote(const std::string& parent, const std::string& hold);
  // A freeze the quarantine makes is noted too, before it is made: a note
  // with no holding folder (`hold` empty, `quar_file` empty), the file's
  // identity and its own permission description, so that a kill before its
  // record leaves nothing the next start cannot give back.
  bool AddFreezeNote(const HoldingNote& note);
  bool DropFreezeNote(const std::string& parent, const std::string& name, std::int64_t device, std::int64_t inode);
  bool GetHoldingNotes(std::vector<HoldingNote>& notes);

  // The fleet commands applied (sorvane_fleet): an entry is added in the
  // transaction of the records its command changes, or with its replies
  // for one that changes none. `at` is seconds since 1970.
  bool InitFleetTable();
  bool AddFleetEntry(std::int64_t seq, const std::string& msgid, std::int64_t at);
  bool DropFleetEntry(const std::string& msgid);
  // Adds the entry with its replies, or writes them into the entry there.
  bool SetFleetReplies(std::int64_t seq, const std::string& msgid, const std::string& replies, std::int64_t at);
  // The entry of the message id: whether its replies are written, and them.
  Answer FindFleetEntry(const std::string& msgid, bool& answered, std::string& replies);
  bool MarkFleetAcked(const std::string& msgid);
  // Removes the acknowledged entries older than `ackedBefore` and every
  // entry older than `anyBefore`.
  bool TrimFleetEntries(std::int64_t ackedBefore, std::int64_t anyBefore);

  // The text that GetQuaraRecordsAfterTime compares with: the local time
  // `minutes` minutes before `now`, or "" (before every record) when that
  // lies before 1970. A negative window lies in the future and covers none.
  static std::string ThresholdBefore(std::int64_t now, int minutes);
};
