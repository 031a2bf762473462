/*
 * Runs the store's housekeeping and tells the operator how it went. The store is counted before
 * and after the run, and the summary's removed figures are the differences between the two counts.
 * The run fills one report, which the progress line reads meanwhile and which is then turned into
 * sentences on stderr. The exit code depends on that report's problems alone, not on how much was
 * removed.
 */
#include "host/cleanup.h"

#include <chrono>
#include <cstdio>
#include <set>
#include <string>

#include "host/explain.h"
#include "host/host_command.h"
#include "host/module_session.h"
#include "host/progress_line.h"
#include "host/record_list.h"
#include "host/store_counts.h"
#include "store/sorvane_private.h"

namespace svhost {

namespace {

// "pass 1 of 3 (old stored copies): 5 of 29 entries looked at".
std::string Progress(const HousekeepingReport& report) {
  static const char* const kPasses[] = {"old stored copies", "shared copies no record uses", "old records"};
  const int pass = report.pass;
  // Passes count from 1 and index the table as pass - 1, so any other number must stop here or it
  // would read outside the table.
  if (pass < 1 || pass > 3) return "starting";
  return "pass " + std::to_string(pass) + " of 3 (" + kPasses[pass - 1] + "): " + std::to_string(report.done) + " of " +
         Counted(report.total, pass == 3 ? "record" : "entry", pass == 3 ? "records" : "entries") + " looked at";
}

// The words depend on the low byte only, while the parentheses keep the full code: 261 (256 + 5)
// reads as locked by another process, followed by "SQLite Error:261".
std::string Database(int code) { return SqliteWords(code) + " (SQLite Error:" + std::to_string(code) + ")"; }

std::string ProblemText(const HousekeepingProblem& p) {
  switch (p.what) {
    case HousekeepingProblem::kDatabaseNotOpened:
      return "the quarantine database cannot be opened: " + Database(p.code);
    case HousekeepingProblem::kRecordsNotDeleted:
      return "stored copy " + p.name + " kept: its records cannot be deleted: " + Database(p.code);
    case HousekeepingProblem::kUseNotKnown:
      return "shared copy " + p.name + " kept: whether a record uses it cannot be told: " + Database(p.code);
    case HousekeepingProblem::kCopyNotRemoved:
      return "stored copy " + p.name + " cannot be removed: " + SystemWords(p.code) + " (error " +
             std::to_string(p.code) + ")";
    case HousekeepingProblem::kOldRecordsNotRead:
      return "the old records cannot be read: " + Database(p.code);
    case HousekeepingProblem::kRecordNotDeleted:
      return "record " + p.name + " cannot be deleted: " + Database(p.code);
    case HousekeepingProblem::kFolderNotListed:
      return "the store folder " + p.name + " cannot be listed: " + SystemWords(p.code) + " (error " +
             std::to_string(p.code) + ")";
  }
  return "a step failed";
}

std::string CopiesAndRecords(std::size_t copies, std::size_t records) {
  return Counted(copies, "stored copy", "stored copies") + " and " + Counted(records, "record", "records");
}

}  // namespace

int Cleanup(const ModuleSession& session) {
  const StoreCounts before = CountStore(session);
  const auto started = std::chrono::steady_clock::now();
  HousekeepingReport report;
  {
    // The callback holds a reference to the report, so the report is declared outside this block
    // and outlives the progress line, which ends before the summary is printed.
    const ProgressLine progress("cleanup", [&report] { return Progress(report); });
    CSingleton<CSorvanePrivate>::GetInstance()->RunHousekeeping(&report);
  }
  const double seconds =
      std::chrono::duration_cast<std::chrono::duration<double>>(std::chrono::steady_clock::now() - started).count();
  const StoreCounts after = CountStore(session);
  // The counts are unsigned: if records grew from 3 to 5 during the run, a plain subtraction would
  // wrap to a huge number, so this gives 0.
  const auto gone = [](std::size_t from, std::size_t to) { return from > to ? from - to : 0; };
  std::printf("cleanup: removed %s in %.1f s; %s left\n",
              CopiesAndRecords(gone(before.copies, after.copies), gone(before.records, after.records)).c_str(), seconds,
              CopiesAndRecords(after.copies, after.records).c_str());
  std::fflush(stdout);
  // A database that cannot be opened stops every pass alike: said once.
  std::set<std::string> said;
  for (const HousekeepingProblem& problem : report.problems) {
    const std::string text = ProblemText(problem);
    if (said.insert(text).second) std::fprintf(stderr, "sorvane-host: cleanup: %s\n", text.c_str());
  }
  // Repeated problems count here too: three with the same text print one line above but are
  // reported as 3 failed steps.
  if (report.problems.empty()) return kExitOk;
  std::fprintf(stderr, "sorvane-host: cleanup could not do everything: %s; the next cleanup tries again\n",
               Counted(report.problems.size(), "step failed", "steps failed").c_str());
  return kExitFailed;
}

}  // namespace svhost
