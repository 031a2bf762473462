/*
 * Keeps the quarantine records in SQLite: creates and upgrades their tables, then adds, finds and
 * deletes rows. InitTables comes first, since the other statements name the columns it creates or
 * adds. Changes go through Execute; look-ups go through Select, whose callback reads the rows from
 * the query it is handed. Look-ups that return Answer keep "no such row" apart from "could not be
 * read", while the bool members built on them fold both into false. The connection and the last
 * error are shared by all of this.
 */
#include "database/sorvane_database.h"

#include "platform/oru/time_util.h"

namespace {

const char kCreateMd5FileTable[] =
    "create table if not exists webshell_md5file(showpath NVARCHAR, checksum CHAR(32),srcpath NVARCHAR);";
// kInsert relies on this column order. An older table that lacks both permission and quara_type
// gets them appended in that order by UpgradeQuaraTable, which ends in the same layout. There is
// no key, so one path and checksum can have several rows.
const char kCreateQuaraTable[] =
    "create table if not exists webshell_quarantine(srcpath NVARCHAR, checksum CHAR(32),"
    "quaratine_time char,quar_file NVARCHAR,permission NVARCHAR,quara_type int);";
const char kQuaraTableThere[] = "select 1 from sqlite_master where type='table' and name='webshell_quarantine'";
const char kTableInfo[] = "PRAGMA TABLE_INFO(webshell_quarantine)";
const char kAddPermission[] = "alter table webshell_quarantine add column permission NVARCHAR";
const char kAddQuaraType[] = "alter table webshell_quarantine add column quara_type int";
// The look-ups of the record statements, so that their cost does not grow
// with the table. Made after the upgrade: the second one needs quara_type.
struct IndexDef {
  const char* name;
  const char* sql;
};
const IndexDef kIndexes[] = {
    {"webshell_quarantine_path_md5",
     "create index if not exists webshell_quarantine_path_md5 on webshell_quarantine(srcpath, checksum);"},
    {"webshell_quarantine_quar_file",
     "create index if not exists webshell_quarantine_quar_file on webshell_quarantine(quar_file, quara_type);"},
    {"webshell_quarantine_time",
     "create index if not exists webshell_quarantine_time on webshell_quarantine(quaratine_time);"},
};

// Values are matched to columns by position, so a column added to the table must be added here
// too.
const char kInsert[] =
    "INSERT INTO webshell_quarantine VALUES(:srcpath,:checksum,:quaratine_time,:quar_file,:permission,"
    ":quara_type);";
const char kFileByRowid[] = "SELECT quar_file,permission from webshell_quarantine where rowid=:rowid";
// The rowid is asked for by name because * does not include it. Times are compared as text, which
// sorts by time because kTimeFormat runs from the year down to the second in fixed widths:
// "2024-01-09 23:00:00" comes before "2024-01-10 01:00:00".
const char kRecordsAfter[] =
    "SELECT rowid,* from webshell_quarantine where quaratine_time > :quaratine_time order by rowid asc";
const char kAllRecords[] =
    "SELECT rowid,quaratine_time,quara_type,srcpath,checksum,quar_file FROM webshell_quarantine ORDER BY rowid";
// Newest row first; FindRowidAndTypeByPathMd5 reads the first row and ignores the rest.
const char kRowidAndType[] =
    "SELECT rowid,quara_type from webshell_quarantine where srcpath=:srcpath and checksum=:checksum "
    "order by rowid desc";
const char kMd5ByPath[] = "SELECT checksum from webshell_quarantine where srcpath=:srcpath order by rowid desc";
const char kRowidsBefore[] = "SELECT rowid from webshell_quarantine where quaratine_time<:quaratine_time";
const char kQuaraFileInDb[] =
    "select * from webshell_quarantine where quar_file=:quar_file and quara_type=:quara_type limit 1";
const char kCopiesOfKind[] = "select quar_file from webshell_quarantine where quara_type=:quara_type";
// Removes one row, the newest of the pair: with rows 3 and 8 for the same path and checksum, 8
// goes and 3 stays.
const char kDeleteLast[] =
    "DELETE from webshell_quarantine where rowid = (SELECT rowid from webshell_quarantine where "
    "srcpath=:srcpath and checksum=:checksum order by rowid desc limit 1)";
const char kDeleteByRowid[] = "DELETE from webshell_quarantine where rowid=:rowid";
// Unlike kDeleteLast, this removes every row that names the copy with that type.
const char kDeleteByQuaraFile[] =
    "DELETE from webshell_quarantine where quar_file=:quar_file and quara_type=:quara_type";

const char kTimeFormat[] = "%Y-%m-%d %H:%M:%S";
// Later than any record: what a window reaching into the future compares
// with when that future cannot be written.
const char kAfterEveryRecord[] = "9999-12-31 23:59:59";

}  // namespace

CSorvaneDatabase::CSorvaneDatabase() = default;

CSorvaneDatabase::~CSorvaneDatabase() = default;

bool CSorvaneDatabase::InitTables() {
  std::vector<SkippedIndex> skipped;
  return InitTables(skipped);
}

// Runs in a fixed order: tables, missing columns, indexes. A closed database, a table that cannot
// be created or a failed upgrade gives false. A failed index does not: its name and error code go
// into skipped, the last error is not set for it, and the result is still true.
bool CSorvaneDatabase::InitTables(std::vector<SkippedIndex>& skipped) {
  skipped.clear();
  if (!IsOpen()) return false;
  for (const char* sql : {kCreateMd5FileTable, kCreateQuaraTable}) {
    if (!m_pDb->Exec(sql)) {
      SetLastError(m_pDb->GetErrorCode(), m_pDb->GetErrorMsg());
      return false;
    }
  }
  if (!UpgradeQuaraTable()) return false;
  // Building an index on an older table reads every row of it, which the
  // record statements never need to: a failure here (a damaged page, a
  // lock, no space) must not keep the store from starting. The failed
  // statement is rolled back, so the schema stays as it was.
  for (const IndexDef& index : kIndexes) {
    if (!m_pDb->Exec(index.sql)) skipped.push_back({index.name, m_pDb->GetErrorCode()});
  }
  return true;
}

// Asks the schema and creates nothing, so it can be used before InitTables to learn whether the
// database already holds the table.
CSorvaneDatabase::Answer CSorvaneDatabase::HasQuaraTable() {
  bool found = false;
  const bool ran = Select(kQuaraTableThere, {}, [&](oru::ISqliteQuery& query) {
    found = !query.Eof();
    return true;
  });
  if (!ran) return Answer::kUnknown;
  return found ? Answer::kYes : Answer::kNo;
}

// Both columns count as lacking until the table's column list names them, and those still lacking
// at the end are added. A table that already has both is left alone, so this can run at each
// start.
bool CSorvaneDatabase::UpgradeQuaraTable() {
  bool lacksPermission = true;
  bool lacksQuaraType = true;
  // The ALTER TABLE statements run while the PRAGMA's query still exists.
  return Select(kTableInfo, {}, [&](oru::ISqliteQuery& query) {
    // The first row is read without an end test: InitTables has just made sure the table exists,
    // so its column list has at least one row.
    for (;;) {
      std::string name;
      if (!query.GetTextField("name", name)) {
        SetLastError(query.GetErrorCode(), "");
        break;
      }
      if (name == "permission") lacksPermission = false;
      if (name == "quara_type") lacksQuaraType = false;
      if (!query.NextRow() || query.Eof()) break;
    }
    if (lacksPermission && !m_pDb->Exec(kAddPermission)) {
      SetLastError(m_pDb->GetErrorCode(), m_pDb->GetErrorMsg());
      return false;
    }
    if (lacksQuaraType && !m_pDb->Exec(kAddQuaraType)) {
      SetLastError(m_pDb->GetErrorCode(), m_pDb->GetErrorMsg());
      return false;
    }
    return true;
  });
}

bool CSorvaneDatabase::InsertQuaraRecord(const std::string& srcpath, const std::string& checksum,
                                         const std::string& quaratine_time, const std::string& quar_file,
                                         const std::string& permission, int quara_type) {
  return Execute(kInsert,
                 {Text(":srcpath", srcpath), Text(":checksum", checksum), Text(":quaratine_time", quaratine_time),
                  Text(":quar_file", quar_file), Text(":permission", permission), Int(":quara_type", quara_type)});
}

// False means either no such row or a failed read; FindQuaraFileByRowid tells the two apart.
bool CSorvaneDatabase::GetQuaraFileByRowid(std::int64_t rowid, std::string& quar_file, std::string& permission) {
  return FindQuaraFileByRowid(rowid, quar_file, permission) == Answer::kYes;
}

CSorvaneDatabase::Answer CSorvaneDatabase::FindQuaraFileByRowid(std::int64_t rowid, std::string& quar_file,
                                                                std::string& permission) {
  // Callers open the database first; Select's open test keeps a closed one
  // from being used all the same.
  bool found = false;
  const bool ran = Select(kFileByRowid, {Int(":rowid", rowid)}, [&](oru::ISqliteQuery& query) {
    if (query.Eof()) return true;
    // Set before the fields are read, so a row that exists but cannot be read makes the callback
    // return false and is not reported as missing. The output strings may then be partly filled.
    found = true;
    return query.GetTextField("quar_file", quar_file) && query.GetTextField("permission", permission);
  });
  if (!ran) return Answer::kUnknown;
  return found ? Answer::kYes : Answer::kNo;
}

// Gives the local time that lies the given minutes before now, as text to compare with
// quaratine_time. With now 1000000 and 60 minutes the threshold is 996400; with -10 minutes it is
// 1000600, in the future. The cast comes before the multiplication because 35791395 minutes times
// 60 no longer fits in 32 bits.
std::string CSorvaneDatabase::ThresholdBefore(std::int64_t now, int minutes) {
  // The window is elapsed time: the seconds are taken from the time value
  // in 64 bits and the result written in local time, which carries days,
  // months and daylight-saving changes. (Carrying a 32-bit seconds field
  // through mktime overflows for wide windows, and the Windows run-time
  // misplaces the hour after clocks go back.)
  const std::int64_t threshold = now - static_cast<std::int64_t>(minutes) * 60;
  // A window longer than the time since 1970 ends up here: now 600 and 20 minutes give -600.
  if (threshold < 0) return "";
  const std::string text = oru::CTimeUtil(threshold).ToString(kTimeFormat);
  // No text means the time could not be written. The sign of minutes tells on which side it lies:
  // negative minutes reach into the future, where the late constant keeps ordinary records from
  // matching.
  if (text.empty()) return minutes < 0 ? kAfterEveryRecord : "";
  return text;
}

// Appends to records without clearing it. The comparison is strict, so a record made exactly at
// the threshold second is left out.
bool CSorvaneDatabase::GetQuaraRecordsAfterTime(int minutes, std::list<QUARA_FILE_INFO>& records) {
  if (!IsOpen()) return false;
  const std::string threshold = ThresholdBefore(oru::CTimeUtil::GetCurrentDataTime().ToTime_t(), minutes);
  return Select(kRecordsAfter, {Text(":quaratine_time", threshold)}, [&](oru::ISqliteQuery& query) {
    while (!query.Eof()) {
      QUARA_FILE_INFO info;
      // A row with a field that cannot be read is skipped.
      if (query.GetTextField("quaratine_time", info.quaratine_time) && query.GetTextField("srcpath", info.srcpath) &&
          query.GetTextField("checksum", info.checksum) && query.GetInt64Field("rowid", info.rowid) &&
          query.GetTextField("quar_file", info.quar_file) && query.GetIntField("quara_type", info.quara_type)) {
        records.push_back(info);
      }
      if (!query.NextRow()) break;
    }
    // The loop also ends when stepping to the next row fails. Only a query at its end counts as a
    // full read; otherwise the result is false and the records found so far stay in the list.
    const bool reachedEnd = query.Eof();
    if (reachedEnd) SetLastError(0, "");
    return reachedEnd;
  });
}

// Tells two failures apart. False with rowsRead still true means that no row was found unreadable,
// as when the query could not be run; false with rowsRead false means that reading broke off and
// records holds only the rows before that point. Unlike GetQuaraRecordsAfterTime, an unreadable
// field is not skipped. Records are appended to what the list already holds.
bool CSorvaneDatabase::GetAllQuaraRecords(std::vector<QUARA_FILE_INFO>& records, bool& rowsRead) {
  rowsRead = true;
  return Select(kAllRecords, {}, [&](oru::ISqliteQuery& query) {
    while (!query.Eof()) {
      QUARA_FILE_INFO info;
      if (!query.GetInt64Field("rowid", info.rowid) || !query.GetTextField("quaratine_time", info.quaratine_time) ||
          !query.GetIntField("quara_type", info.quara_type) || !query.GetTextField("srcpath", info.srcpath) ||
          !query.GetTextField("checksum", info.checksum) || !query.GetTextField("quar_file", info.quar_file)) {
        return rowsRead = false;
      }
      records.push_back(info);
      if (!query.NextRow()) return rowsRead = false;
    }
    return true;
  });
}

CSorvaneDatabase::Answer CSorvaneDatabase::FindRowidAndTypeByPathMd5(const std::string& srcpath,
                                                                     const std::string& checksum, std::int64_t& rowid,
                                                                     int& quara_type) {
  bool found = false;
  const bool ran =
      Select(kRowidAndType, {Text(":srcpath", srcpath), Text(":checksum", checksum)}, [&](oru::ISqliteQuery& query) {
        if (query.Eof()) return true;
        found = true;
        if (query.GetInt64Field("rowid", rowid) && query.GetIntField("quara_type", quara_type)) {
          return true;
        }
        SetLastError(query.GetErrorCode(), "");
        return false;
      });
  if (!ran) return Answer::kUnknown;
  return found ? Answer::kYes : Answer::kNo;
}

// Both "no row" and failure return false. A caller tells them apart by the last error, which is
// set to 0 when there is no row and left as the failure set it otherwise.
bool CSorvaneDatabase::GetRowidAndTypeByPathMd5(const std::string& srcpath, const std::string& checksum,
                                                std::int64_t& rowid, int& quara_type) {
  if (!IsOpen()) return false;
  switch (FindRowidAndTypeByPathMd5(srcpath, checksum, rowid, quara_type)) {
    case Answer::kYes:
      return true;
    case Answer::kNo:
      // No row: what the query reports, which is no error.
      SetLastError(0, "");
      return false;
    case Answer::kUnknown:
      break;
  }
  return false;
}

// Gives the checksum of the newest record for the path; older records with other checksums are not
// looked at.
bool CSorvaneDatabase::GetMd5ByPath(const std::string& srcpath, std::string& checksum) {
  return Select(kMd5ByPath, {Text(":srcpath", srcpath)},
                [&](oru::ISqliteQuery& query) { return !query.Eof() && query.GetTextField("checksum", checksum); });
}

// The time must be written in kTimeFormat, as the comparison is textual, and a record of exactly
// that time is not included. Unreadable rows are passed over and a failed step ends the list
// early, so true does not promise that every older record is in it.
bool CSorvaneDatabase::GetRowidsBeforeTime(const std::string& time, std::vector<std::int64_t>& rowids) {
  rowids.clear();
  return Select(kRowidsBefore, {Text(":quaratine_time", time)}, [&](oru::ISqliteQuery& query) {
    while (!query.Eof()) {
      std::int64_t rowid = 0;
      if (query.GetInt64Field("rowid", rowid)) rowids.push_back(rowid);
      if (!query.NextRow()) break;
    }
    return true;
  });
}

// The type is part of the match: a record of another type with the same quar_file does not count.
// Callers must not take kUnknown for "not in use", since a record may still need the copy.
CSorvaneDatabase::Answer CSorvaneDatabase::QuaraFileInUse(const std::string& quar_file, int quara_type) {
  bool found = false;
  const bool ran = Select(kQuaraFileInDb, {Text(":quar_file", quar_file), Int(":quara_type", quara_type)},
                          [&](oru::ISqliteQuery& query) {
                            found = !query.Eof();
                            return true;
                          });
  if (!ran) return Answer::kUnknown;
  return found ? Answer::kYes : Answer::kNo;
}

// Adds to names without clearing it, so calls for several types can fill one set. Nothing is
// returned: a name in the set is in use, but a name not in it may also mean that the read stopped
// early. QuaraFileInUse answers for a single name and reports a failed read.
void CSorvaneDatabase::AddCopiesInUse(int quara_type, std::unordered_set<std::string>& names) {
  Select(kCopiesOfKind, {Int(":quara_type", quara_type)}, [&](oru::ISqliteQuery& query) {
    while (!query.Eof()) {
      std::string name;
      if (query.GetTextField("quar_file", name)) names.insert(name);
      if (!query.NextRow()) return false;
    }
    return true;
  });
}

// False also covers a failed look-up, so it does not prove that the copy is unused.
bool CSorvaneDatabase::IsQuaraFileInDb(const std::string& quar_file, int quara_type) {
  return QuaraFileInUse(quar_file, quara_type) == Answer::kYes;
}

bool CSorvaneDatabase::DeleteLastRecordByPathMd5(const std::string& srcpath, const std::string& checksum) {
  return Execute(kDeleteLast, {Text(":srcpath", srcpath), Text(":checksum", checksum)});
}

bool CSorvaneDatabase::DeleteRecordByRowid(std::int64_t rowid) {
  return Execute(kDeleteByRowid, {Int(":rowid", rowid)});
}

bool CSorvaneDatabase::DeleteRecordByQuaraFile(const std::string& quar_file, int quara_type) {
  return Execute(kDeleteByQuaraFile, {Text(":quar_file", quar_file), Int(":quara_type", quara_type)});
}
