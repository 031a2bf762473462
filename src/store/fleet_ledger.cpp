// The store's side of the fleet's commands: each applied one has an entry
// in the database, written with the records it changes, so that one
// delivered again is answered from it and not applied twice.
#include "platform/oru/log_message.h"
#include "platform/oru/time_util.h"
#include "store/quara_plan.h"
#include "store/sorvane_private.h"

namespace {
const char kLogSource[] = "SorvanePrivate";
// Past the longest duplicate window of the fleet's streams (the replies',
// 10 minutes) an acknowledged command cannot come back.
const std::int64_t kAckedKeep = 15 * 60;
// An entry whose acknowledgement went unnoticed (a kill right after it).
const std::int64_t kAnyKeep = 30LL * 24 * 60 * 60;

std::int64_t Now() { return oru::CTimeUtil::GetCurrentDataTime().ToTime_t(); }
}  // namespace

bool CSorvanePrivate::AddFleetEntry(const FleetTag& tag) {
  return !tag.Tagged() || m_quaraDb.AddFleetEntry(tag.seq, tag.msgid, Now());
}

void CSorvanePrivate::DropUnfinishedRecord(const sv_store::QuaraPlan& plan) {
  if (!EnsureDbOpen()) return;
  const bool together = plan.fleet.Tagged() && m_quaraDb.Begin();
  bool dropped = m_quaraDb.DeleteLastRecordByPathMd5(plan.path, plan.computed);
  if (plan.fleet.Tagged()) dropped = dropped && m_quaraDb.DropFleetEntry(plan.fleet.msgid);
  if (together && !(dropped && m_quaraDb.Commit()) && !m_quaraDb.RollBack()) m_quaraDb.Close();
}

void CSorvanePrivate::SetUpFleetTable() {
  // Without the table a fleet command cannot be applied: its record's
  // transaction fails, and the command is answered so.
  if (!m_quaraDb.InitFleetTable()) {
    oru::CLogMessage::GetInstance()->log(oru::OruLogError, kLogSource, __LINE__, "fleet table err:%d",
                                         m_quaraDb.GetError());
  }
}

CSorvaneDatabase::Answer CSorvanePrivate::FindFleetEntry(const FleetTag& tag, bool& answered, std::string& replies) {
  answered = false;
  replies.clear();
  if (!EnsureDbOpen()) return CSorvaneDatabase::Answer::kUnknown;
  return m_quaraDb.FindFleetEntry(tag.msgid, answered, replies);
}

bool CSorvanePrivate::SaveFleetReplies(const std::vector<FleetReplies>& answered) {
  if (answered.empty()) return true;
  if (!EnsureDbOpen() || !m_quaraDb.Begin()) return false;
  const std::int64_t now = Now();
  bool saved = true;
  for (const FleetReplies& a : answered) {
    saved = saved && m_quaraDb.SetFleetReplies(a.tag.seq, a.tag.msgid, a.replies, now);
  }
  saved = saved && m_quaraDb.Commit();
  if (!saved) {
    oru::CLogMessage::GetInstance()->log(oru::OruLogWarning, kLogSource, __LINE__,
                                         "fleet replies of %u commands not written: SQLite Error:%d",
                                         static_cast<unsigned>(answered.size()), m_quaraDb.GetError());
    if (!m_quaraDb.RollBack()) m_quaraDb.Close();
  }
  return saved;
}

bool CSorvanePrivate::MarkFleetAcked(const std::vector<std::string>& msgids) {
  if (msgids.empty()) return true;
  if (!EnsureDbOpen() || !m_quaraDb.Begin()) return false;
  bool marked = true;
  for (const std::string& msgid : msgids) marked = marked && m_quaraDb.MarkFleetAcked(msgid);
  marked = marked && m_quaraDb.Commit();
  if (!marked && !m_quaraDb.RollBack()) m_quaraDb.Close();
  return marked;
}

void CSorvanePrivate::TrimFleetEntries() {
  if (!EnsureDbOpen()) return;
  const std::int64_t now = Now();
  if (!m_quaraDb.TrimFleetEntries(now - kAckedKeep, now - kAnyKeep)) {
    oru::CLogMessage::GetInstance()->log(oru::OruLogInfo, kLogSource, __LINE__,
                                         "housekeeping: old fleet entries not trimmed, SQLite Error:%d",
                                         m_quaraDb.GetError());
  }
}
