// The store's side of the fleet's commands: each applied one has an entry
// in the database, written with the records it changes, so that one
// delivered again is answered from it and not applied twice.
#include "store/fleet_ledger.h"
#include "platform/oru/log_message.h"
#include "platform/oru/time_util.h"
#include "store/log_lines.h"
#include "store/quara_plan.h"

namespace {
const char kLogSource[] = "SorvanePrivate";
// Past the longest duplicate window of the fleet's streams (the replies',
// 10 minutes) an acknowledged command cannot come back.
const std::int64_t kAckedKeep = 15 * 60;
// An entry whose acknowledgement went unnoticed (a kill right after it).
const std::int64_t kAnyKeep = 30LL * 24 * 60 * 60;

std::int64_t Now() { return oru::CTimeUtil::GetCurrentDataTime().ToTime_t(); }
}  // namespace

bool sv_store::FleetLedger::AddFleetEntry(const FleetTag& tag) {
  return !tag.Tagged() || m_store.db.AddFleetEntry(tag.seq, tag.msgid, Now());
}

void sv_store::FleetLedger::DropUnfinishedRecord(const sv_store::QuaraPlan& plan) {
  if (!m_store.EnsureDbOpen()) return;
  const bool together = plan.fleet.Tagged() && m_store.db.Begin();
  bool dropped = m_store.db.DeleteLastRecordByPathMd5(plan.path, plan.computed);
  if (plan.fleet.Tagged()) dropped = dropped && m_store.db.DropFleetEntry(plan.fleet.msgid);
  if (together && !(dropped && m_store.db.Commit()) && !m_store.db.RollBack()) m_store.db.Close();
}

void sv_store::FleetLedger::SetUpFleetTable() {
  // Without the table a fleet command cannot be applied: its record's
  // transaction fails, and the command is answered so.
  if (!m_store.db.InitFleetTable()) {
    oru::CLogMessage::GetInstance()->log(oru::OruLogError, kLogSource, sv_store::kLineFleetTableFailed,
                                         "fleet table err:%d", m_store.db.GetError());
  }
}

CSorvaneDatabase::Answer sv_store::FleetLedger::FindFleetEntry(const FleetTag& tag, bool& answered,
                                                               std::string& replies) {
  answered = false;
  replies.clear();
  if (!m_store.EnsureDbOpen()) return CSorvaneDatabase::Answer::kUnknown;
  return m_store.db.FindFleetEntry(tag.msgid, answered, replies);
}

bool sv_store::FleetLedger::SaveFleetReplies(const std::vector<FleetReplies>& answered) {
  if (answered.empty()) return true;
  if (!m_store.EnsureDbOpen() || !m_store.db.Begin()) return false;
  const std::int64_t now = Now();
  bool saved = true;
  for (const FleetReplies& a : answered) {
    saved = saved && m_store.db.SetFleetReplies(a.tag.seq, a.tag.msgid, a.replies, now);
  }
  saved = saved && m_store.db.Commit();
  if (!saved) {
    oru::CLogMessage::GetInstance()->log(oru::OruLogWarning, kLogSource, sv_store::kLineFleetRepliesNotWritten,
                                         "fleet replies of %u commands not written: SQLite Error:%d",
                                         static_cast<unsigned>(answered.size()), m_store.db.GetError());
    if (!m_store.db.RollBack()) m_store.db.Close();
  }
  return saved;
}

bool sv_store::FleetLedger::MarkFleetAcked(const std::vector<std::string>& msgids) {
  if (msgids.empty()) return true;
  if (!m_store.EnsureDbOpen() || !m_store.db.Begin()) return false;
  bool marked = true;
  for (const std::string& msgid : msgids) marked = marked && m_store.db.MarkFleetAcked(msgid);
  marked = marked && m_store.db.Commit();
  if (!marked && !m_store.db.RollBack()) m_store.db.Close();
  return marked;
}

void sv_store::FleetLedger::TrimFleetEntries() {
  if (!m_store.EnsureDbOpen()) return;
  const std::int64_t now = Now();
  if (!m_store.db.TrimFleetEntries(now - kAckedKeep, now - kAnyKeep)) {
    oru::CLogMessage::GetInstance()->log(oru::OruLogInfo, kLogSource, sv_store::kLineFleetEntriesNotTrimmed,
                                         "housekeeping: old fleet entries not trimmed, SQLite Error:%d",
                                         m_store.db.GetError());
  }
}
