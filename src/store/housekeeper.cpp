#include <ctime>
#include <vector>

#include "platform/oru/file_info.h"
#include "platform/oru/file_system.h"
#include "platform/oru/log_message.h"
#include "platform/oru/time_util.h"
#include "platform/oru/tool_util.h"
#include "store/fleet_ledger.h"
#include "store/holding_leftovers.h"
#include "store/housekeeper.h"
#include "store/log_lines.h"
#include "store/orphan_copies.h"

namespace {
const char kTimeFormat[] = "%Y-%m-%d %H:%M:%S";
const char kLogSource[] = "SorvanePrivate";

// What a pass could not do goes to the log and, when the caller follows the
// run, into its report; the next run tries again.
void NoteProblem(HousekeepingReport* report, HousekeepingProblem::What what, const std::string& name, int code) {
  // Each with the name (empty where there is none) and the code.
  static const char* const kTexts[] = {
      "housekeeping: the database cannot be opened%s, err:%d",
      "housekeeping: stored copy %s kept, its records not deleted, SQLite Error:%d",
      "housekeeping: stored copy %s kept, its use cannot be told, SQLite Error:%d",
      "housekeeping: stored copy %s not removed, err:%d",
      "housekeeping: old records cannot be read%s, SQLite Error:%d",
      "housekeeping: record %s not deleted, SQLite Error:%d",
      "housekeeping: store folder %s cannot be listed, err:%d",
  };
  oru::CLogMessage::GetInstance()->log(oru::OruLogInfo, kLogSource, sv_store::kLineHousekeepingProblem + what,
                                       kTexts[what], name.c_str(), code);
  if (report != nullptr) report->problems.push_back({what, name, code});
}

void StartPass(HousekeepingReport* report, int pass, std::size_t total) {
  if (report == nullptr) return;
  report->pass = pass;
  report->done = 0;
  report->total = total;
}

void Step(HousekeepingReport* report) {
  if (report != nullptr) ++report->done;
}
}  // namespace

void sv_store::Housekeeper::RunHousekeeping(HousekeepingReport* report) {
  m_leftovers.ClearHoldingLeftovers();
  m_orphans.RemoveOrphanCopies(report);
  CleanupQuaraedFiles(report);
  CleanupQuaraedHexFiles(report);
  CleanupQuaraDatabase(report);
  m_fleet.TrimFleetEntries();
}

std::int64_t sv_store::Housekeeper::AgeLimit() {
  const std::int64_t now = oru::CTimeUtil::GetCurrentDataTime().ToTime_t();
  std::tm fields{};
  if (!oru::CTimeUtil::LocalTime(now, fields)) return now;
  fields.tm_mon -= 1;  // mktime carries 31 March to 3 March, January to December
  return oru::CTimeUtil::MakeTime(fields);
}

namespace {

// The regular files directly inside a store folder, one call of `visit`
// (name, modification time in seconds) each, with the pause after every
// entry, file or not. Links and anything else planted there are passed
// over, never followed.
template <typename Visit>
void ForEachStoredFile(const std::string& dir, HousekeepingReport* report, int pass, Visit visit) {
  oru::IFileSystem& fs = oru::FileSystem();
  oru::CFsHandle folder;
  std::vector<std::string> names;
  StartPass(report, pass, 0);
  int code = fs.OpenDirectory(dir, oru::FsLinks::FollowTrusted, nullptr, folder);
  if (code == 0) code = fs.ListDir(folder, names);
  if (code != 0) {
    NoteProblem(report, HousekeepingProblem::kFolderNotListed, dir, code);
    return;
  }
  StartPass(report, pass, names.size());
  for (const std::string& name : names) {
    oru::FsInfo info;
    if (fs.InfoAt(folder, name, info) == 0 && info.kind == oru::FsInfo::File) {
      const std::int64_t seconds =
          info.mtimeNs >= 0 ? info.mtimeNs / 1000000000 : -((-info.mtimeNs + 999999999) / 1000000000);
      visit(folder, name, seconds);
    }
    oru::CToolUtil::sleep(1);
    Step(report);
  }
}

}  // namespace

// A copy goes only when the database has said for certain that no record
// names it any more: a failed delete or look-up (a damaged page, a lock, an
// I/O error) keeps it, and the next run tries again. A record without its
// copy cannot be restored; a copy without a record only costs space.

void sv_store::Housekeeper::CleanupQuaraedFiles(HousekeepingReport* report) {
  if (!m_store.EnsureDbOpen()) {
    NoteProblem(report, HousekeepingProblem::kDatabaseNotOpened, "", m_store.db.GetError());
    return;
  }
  const std::int64_t limit = AgeLimit();
  ForEachStoredFile(m_store.quaraDir, report, 1,
                    [&](const oru::CFsHandle& folder, const std::string& name, std::int64_t mtime) {
                      if (mtime >= limit) return;
                      if (!m_store.db.DeleteRecordByQuaraFile(name, RecordedKind(CopyKind::kOwn))) {
                        NoteProblem(report, HousekeepingProblem::kRecordsNotDeleted, name, m_store.db.GetError());
                        return;
                      }
                      const int removed = oru::FileSystem().RemoveAt(folder, name);
                      if (removed != 0) NoteProblem(report, HousekeepingProblem::kCopyNotRemoved, name, removed);
                    });
}

void sv_store::Housekeeper::CleanupQuaraedHexFiles(HousekeepingReport* report) {
  if (!m_store.EnsureDbOpen()) {
    NoteProblem(report, HousekeepingProblem::kDatabaseNotOpened, "", m_store.db.GetError());
    return;
  }
  ForEachStoredFile(
      m_store.quaraHexDir, report, 2, [&](const oru::CFsHandle& folder, const std::string& name, std::int64_t) {
        const CSorvaneDatabase::Answer used = m_store.db.QuaraFileInUse(name, RecordedKind(CopyKind::kShared));
        if (used == CSorvaneDatabase::Answer::kYes) return;
        if (used != CSorvaneDatabase::Answer::kNo) {
          NoteProblem(report, HousekeepingProblem::kUseNotKnown, name, m_store.db.GetError());
          return;
        }
        const int removed = oru::FileSystem().RemoveAt(folder, name);
        if (removed != 0) NoteProblem(report, HousekeepingProblem::kCopyNotRemoved, name, removed);
      });
}

void sv_store::Housekeeper::CleanupQuaraDatabase(HousekeepingReport* report) {
  const std::string limit = oru::CTimeUtil(AgeLimit()).ToString(kTimeFormat);
  StartPass(report, 3, 0);
  if (!m_store.EnsureDbOpen()) {
    NoteProblem(report, HousekeepingProblem::kDatabaseNotOpened, "", m_store.db.GetError());
    return;
  }
  std::vector<std::int64_t> rowids;
  if (!m_store.db.GetRowidsBeforeTime(limit, rowids)) {
    NoteProblem(report, HousekeepingProblem::kOldRecordsNotRead, "", m_store.db.GetError());
    return;
  }
  StartPass(report, 3, rowids.size());
  // The folder of own copies, opened at the first copy to go.
  oru::CFsHandle ownCopies;
  for (std::int64_t rowid : rowids) {
    std::string quarFile, permission;
    // A record whose name is not a plain store name stays, like one that
    // cannot be read. The record goes first; its kind 0 copy follows once
    // no kind 0 record names it.
    if (m_store.db.GetQuaraFileByRowid(rowid, quarFile, permission) &&
        (quarFile.empty() || StoreContext::IsPlainStoredName(quarFile))) {
      if (!m_store.db.DeleteRecordByRowid(rowid)) {
        NoteProblem(report, HousekeepingProblem::kRecordNotDeleted, std::to_string(rowid), m_store.db.GetError());
      } else if (!quarFile.empty() &&
                 m_store.db.QuaraFileInUse(quarFile, RecordedKind(CopyKind::kOwn)) == CSorvaneDatabase::Answer::kNo) {
        oru::IFileSystem& fs = oru::FileSystem();
        if (ownCopies.valid() ||
            fs.OpenDirectory(m_store.quaraDir, oru::FsLinks::FollowTrusted, nullptr, ownCopies) == 0) {
          fs.RemoveAt(ownCopies, quarFile);
        }
      }
    }
    oru::CToolUtil::sleep(1);
    Step(report);
  }
}
