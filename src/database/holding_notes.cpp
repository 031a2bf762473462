// The notes of the holding folders in use, in a table of their own beside
// the records, so that a note can be written in the same transaction as
// the record of the file it holds.
#include "database/sorvane_database.h"

namespace {

// No column is a key or unique, so adding the same note twice leaves two rows, and each delete
// statement below removes every row it matches. A freeze note is a row like the others, told apart
// by its empty hold.
const char kCreateHoldingTable[] =
    "create table if not exists sorvane_holding(parent NVARCHAR, hold NVARCHAR, name NVARCHAR, srcpath NVARCHAR,"
    "checksum CHAR(32), quar_file NVARCHAR, quara_type int, device int, inode int, permission NVARCHAR);";
// The values go in by position, without a column list, so their order and number must follow the
// create statement above.
const char kInsertHolding[] =
    "INSERT INTO sorvane_holding VALUES(:parent,:hold,:name,:srcpath,:checksum,:quar_file,:quara_type,:device,"
    ":inode,:permission);";
const char kDeleteHolding[] = "DELETE from sorvane_holding where parent=:parent and hold=:hold";
// Device and inode are compared as well as the name: a freeze noted for inode 77 stays when the
// caller asks to drop the same name with inode 78.
const char kDeleteFreeze[] =
    "DELETE from sorvane_holding where parent=:parent and hold='' and name=:name and device=:device and inode=:inode";
// Ascending rowid gives the notes in the order they were added.
const char kAllHolding[] = "SELECT * from sorvane_holding order by rowid asc";

}  // namespace

bool CSorvaneDatabase::InitHoldingTable() {
  if (!IsOpen()) return false;
  if (m_pDb->Exec(kCreateHoldingTable)) return true;
  SetLastError(m_pDb->GetErrorCode(), m_pDb->GetErrorMsg());
  return false;
}

bool CSorvaneDatabase::AddHoldingNote(const HoldingNote& note) {
  return Execute(
      kInsertHolding,
      {Text(":parent", note.parent), Text(":hold", note.hold), Text(":name", note.name), Text(":srcpath", note.srcpath),
       Text(":checksum", note.checksum), Text(":quar_file", note.quar_file), Int(":quara_type", note.quara_type),
       Int(":device", note.device), Int(":inode", note.inode), Text(":permission", note.permission)});
}

// An empty hold would match the freeze notes too and delete all of that parent's, whatever their
// name.
bool CSorvaneDatabase::DropHoldingNote(const std::string& parent, const std::string& hold) {
  return Execute(kDeleteHolding, {Text(":parent", parent), Text(":hold", hold)});
}

bool CSorvaneDatabase::AddFreezeNote(const HoldingNote& note) {
  // The changes are made on a copy, so the caller's note keeps its hold and quar_file. The cleared
  // hold is what DropFreezeNote later matches on.
  HoldingNote freeze = note;
  freeze.hold.clear();
  freeze.quar_file.clear();
  return AddHoldingNote(freeze);
}

bool CSorvaneDatabase::DropFreezeNote(const std::string& parent, const std::string& name, std::int64_t device,
                                      std::int64_t inode) {
  return Execute(kDeleteFreeze,
                 {Text(":parent", parent), Text(":name", name), Int(":device", device), Int(":inode", inode)});
}

bool CSorvaneDatabase::GetHoldingNotes(std::vector<HoldingNote>& notes) {
  notes.clear();
  return Select(kAllHolding, {}, [&](oru::ISqliteQuery& query) {
    while (!query.Eof()) {
      HoldingNote note;
      // One unreadable field ends the whole read instead of skipping the row. The notes read
      // before it stay in the list, so the list is complete only when the result is true.
      if (!query.GetTextField("parent", note.parent) || !query.GetTextField("hold", note.hold) ||
          !query.GetTextField("name", note.name) || !query.GetTextField("srcpath", note.srcpath) ||
          !query.GetTextField("checksum", note.checksum) || !query.GetTextField("quar_file", note.quar_file) ||
          !query.GetIntField("quara_type", note.quara_type) || !query.GetInt64Field("device", note.device) ||
          !query.GetInt64Field("inode", note.inode) || !query.GetTextField("permission", note.permission)) {
        SetLastError(query.GetErrorCode(), "");
        return false;
      }
      notes.push_back(note);
      if (!query.NextRow()) {
        SetLastError(query.GetErrorCode(), "");
        return false;
      }
    }
    return true;
  });
}
