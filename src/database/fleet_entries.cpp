// The fleet commands applied, in a table of their own beside the records,
// so that a command's entry is written in the same transaction as the
// records it changes: a command delivered again finds it and is answered
// from it, never applied again.
#include "database/sorvane_database.h"

namespace {

// A command is known by its message id, which the management never gives
// twice (a stream made anew numbers its messages from 1 again); seq is the
// stream sequence it came with. replies is NULL until the command's
// replies are written; acked once the stream took its acknowledgement.
const char kCreateFleetTable[] =
    "create table if not exists sorvane_fleet(msgid NVARCHAR primary key, seq int not null, replies BLOB,"
    "at int not null, acked int not null default 0);";
const char kCreateFleetIndex[] = "create index if not exists sorvane_fleet_at on sorvane_fleet(at);";
const char kInsertFleet[] = "INSERT INTO sorvane_fleet(msgid,seq,at) VALUES(:msgid,:seq,:at);";
const char kDeleteFleet[] = "DELETE from sorvane_fleet where msgid=:msgid";
const char kSetReplies[] =
    "INSERT INTO sorvane_fleet(msgid,seq,replies,at) VALUES(:msgid,:seq,:replies,:at) "
    "ON CONFLICT(msgid) DO UPDATE SET replies=excluded.replies;";
const char kFindFleet[] =
    "SELECT replies is not null as answered, coalesce(replies,'') as replies from sorvane_fleet "
    "where msgid=:msgid";
const char kAckFleet[] = "UPDATE sorvane_fleet SET acked=1 where msgid=:msgid";
const char kTrimFleet[] = "DELETE from sorvane_fleet where (acked=1 and at<:acked_before) or at<:any_before";

}  // namespace

bool CSorvaneDatabase::InitFleetTable() {
  if (!IsOpen()) return false;
  for (const char* sql : {kCreateFleetTable, kCreateFleetIndex}) {
    if (!m_pDb->Exec(sql)) {
      SetLastError(m_pDb->GetErrorCode(), m_pDb->GetErrorMsg());
      return false;
    }
  }
  return true;
}

bool CSorvaneDatabase::AddFleetEntry(std::int64_t seq, const std::string& msgid, std::int64_t at) {
  return Execute(kInsertFleet, {Int(":seq", seq), Text(":msgid", msgid), Int(":at", at)});
}

bool CSorvaneDatabase::DropFleetEntry(const std::string& msgid) {
  return Execute(kDeleteFleet, {Text(":msgid", msgid)});
}

bool CSorvaneDatabase::SetFleetReplies(std::int64_t seq, const std::string& msgid, const std::string& replies,
                                       std::int64_t at) {
  return Execute(kSetReplies, {Int(":seq", seq), Text(":msgid", msgid), Text(":replies", replies), Int(":at", at)});
}

CSorvaneDatabase::Answer CSorvaneDatabase::FindFleetEntry(const std::string& msgid, bool& answered,
                                                          std::string& replies) {
  answered = false;
  replies.clear();
  bool found = false;
  const bool ran = Select(kFindFleet, {Text(":msgid", msgid)}, [&](oru::ISqliteQuery& query) {
    if (query.Eof()) return true;
    std::int64_t flag = 0;
    if (!query.GetInt64Field("answered", flag) || !query.GetTextField("replies", replies)) {
      SetLastError(query.GetErrorCode(), "");
      return false;
    }
    found = true;
    answered = flag != 0;
    return true;
  });
  if (!ran) return Answer::kUnknown;
  return found ? Answer::kYes : Answer::kNo;
}

bool CSorvaneDatabase::MarkFleetAcked(const std::string& msgid) { return Execute(kAckFleet, {Text(":msgid", msgid)}); }

bool CSorvaneDatabase::TrimFleetEntries(std::int64_t ackedBefore, std::int64_t anyBefore) {
  return Execute(kTrimFleet, {Int(":acked_before", ackedBefore), Int(":any_before", anyBefore)});
}
