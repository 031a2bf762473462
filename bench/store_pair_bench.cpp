// Quarantine and restore of one 4 KiB file through the store, in a fresh
// store and in stores that already hold many records of other paths; the
// bare durable steps of one such pair; and the two commits of a pair in
// either of SQLite's journal modes.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "database/sorvane_database.h"
#include "platform/common/file_permission.h"
#include "platform/oru/algorithm_util.h"
#include "store_support.h"
#include "support/bench_agent.h"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kFileSize = 4096;

// Records of other paths, spread over some weeks, as a busy store holds
// them.
void FillOtherRecords(CSorvanePrivateProbe& probe, std::int64_t count, const std::string& descp) {
  if (count == 0) return;
  svbench::RawDb db(probe.DbPath());
  const std::int64_t before = db.Count("webshell_quarantine");
  svbench::InsertRecords(db, count, [&](std::int64_t i, svbench::RecordRow& row) {
    row.srcpath = "/srv/www/site" + std::to_string(i % 97) + "/upload/f" + std::to_string(i) + ".php";
    row.checksum = svbench::Md5Hex(row.srcpath);
    row.time = "2024-05-" + std::to_string(10 + i % 18) + " 12:" + std::to_string(10 + i % 50) + ":00";
    row.quarFile = svbench::StoredName(static_cast<std::uint64_t>(i) + 1000000);
    row.permission = descp;
    row.kind = 0;
  });
  if (db.Count("webshell_quarantine") != before + count) throw std::runtime_error("the store did not take the records");
}

// DoQuaraFile and DoRestoreFile of one file, with `records` records of other
// paths in the store. The file's own record is the oldest of them all, as
// for a file quarantined before the others and restored now: after each
// quarantine the new record is given back the rowid the restore freed,
// outside the timing. (The newest record would be found first by any
// look-up, with or without an index, and show nothing of the store's size.)
void QuarantineRestoreLoop(benchmark::State& state, std::int64_t records) {
  svbench::BenchAgent agent;
  svbench::ModuleSession module;
  if (!module.Ok()) {
    state.SkipWithError("the module did not set up");
    return;
  }
  CSorvanePrivateProbe probe = module.Probe();
  CSorvanePrivate* store = module.Store();

  fs::create_directories(agent.Path("www"));
  const std::string path = agent.Path("www/shell.php");
  const std::string bytes = svbench::Pattern(kFileSize, 1);
  svbench::WriteFileBytes(path, bytes);
  const std::string md5 = svbench::Md5Hex(bytes);
  const std::string descp = CFilePermission().GetFilePermissionDescp(path);
  std::string err;
  if (!store->DoQuaraFile("", path, md5, err)) {
    state.SkipWithError(("quarantine failed: " + err).c_str());
    return;
  }
  FillOtherRecords(probe, records, descp);  // rowids 2 and up; the file's record is 1
  svbench::RawDb db(probe.DbPath());

  for (auto _ : state) {
    if (store->DoRestoreFile("", path, md5, err) != emRetSuccess) {
      state.SkipWithError(("restore failed: " + err).c_str());
      break;
    }
    if (!store->DoQuaraFile("", path, md5, err)) {
      state.SkipWithError(("quarantine failed: " + err).c_str());
      break;
    }
    if (records > 0) {
      state.PauseTiming();
      db.Exec("update webshell_quarantine set rowid = 1 where rowid = (select max(rowid) from webshell_quarantine)");
      state.ResumeTiming();
    }
  }
  std::int64_t rowid = 0;
  int kind = 0;
  if (!probe.Db().GetRowidAndTypeByPathMd5(path, md5, rowid, kind) || (records > 0 && rowid != 1) ||
      db.Count("webshell_quarantine") != records + 1) {
    state.SkipWithError("the pairs left other records than they found");
  }
  if (store->DoRestoreFile("", path, md5, err) != emRetSuccess || svbench::ReadFileBytes(path) != bytes) {
    state.SkipWithError("the file did not come back whole");
  }
  state.counters["records"] = static_cast<double>(records);
}

void BM_StoreQuarantineRestore4KiB(benchmark::State& state) { QuarantineRestoreLoop(state, 0); }
BENCHMARK(BM_StoreQuarantineRestore4KiB)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_StoreGrowth(benchmark::State& state) { QuarantineRestoreLoop(state, state.range(0)); }
BENCHMARK(BM_StoreGrowth)
    ->ArgName("records")
    ->Arg(100)
    ->Arg(10000)
    ->Arg(100000)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The durable floor of one pair, bare: what the pair above flushes, done
// with plain system calls and the store's own database statements. The
// quarantine writes and flushes the stored copy (file and directory entry)
// and commits its record; the restore writes and flushes the staging file,
// renames it over the path and flushes the directory, and commits the
// record's removal. The two unlinks the pair makes are made too.
void BM_StoreDurableFloor4KiB(benchmark::State& state) {
  svbench::ScratchDir dir;
  fs::create_directories(dir.Path("quarantine"));
  fs::create_directories(dir.Path("www"));
  CSorvaneDatabase db;
  if (!db.Open(dir.Path("webshell.db")) || !db.InitTables()) {
    state.SkipWithError("the database did not set up");
    return;
  }
  const std::string path = dir.Path("www/shell.php");
  const std::string copy = dir.Path("quarantine/") + svbench::StoredName(1);
  const std::string staging = dir.Path("www/") + svbench::StoredName(2);
  const std::string bytes = svbench::Pattern(kFileSize, 1);
  const std::string encoded = oru::CAlgorithmUtil::toBase64(bytes);  // one block: the stored form
  const std::string md5 = svbench::Md5Hex(bytes);
  svbench::WriteFileBytes(path, bytes);
  const std::string descp = CFilePermission().GetFilePermissionDescp(path);

  for (auto _ : state) {
    svbench::WriteNewFileDurably(copy, encoded);
    if (!db.InsertQuaraRecord(path, md5, svbench::RecordTime(), svbench::StoredName(1), descp, 0)) {
      state.SkipWithError("insert failed");
      break;
    }
    svbench::RemoveFile(path);
    svbench::WriteNewFileDurably(staging, bytes);
    svbench::RenameDurably(staging, path);
    if (!db.DeleteLastRecordByPathMd5(path, md5)) {
      state.SkipWithError("delete failed");
      break;
    }
    svbench::RemoveFile(copy);
  }
}
BENCHMARK(BM_StoreDurableFloor4KiB)->UseRealTime()->Unit(benchmark::kMillisecond);

// The two commits of a pair (a record in, a record out) on a database of the
// store's schema, in the rollback journal or in the write-ahead log, both
// with synchronous=FULL (every commit durable when it returns).
void BM_StoreCommits(benchmark::State& state, const char* journalMode) {
  svbench::ScratchDir dir;
  svbench::RawDb db(dir.Path("webshell.db"));
  db.Exec(std::string("PRAGMA journal_mode=") + journalMode);
  db.Exec("PRAGMA synchronous=FULL");
  {
    // The store's schema, indexes included, from the store's own set-up.
    CSorvaneDatabase schema;
    if (!schema.Open(dir.Path("schema.db")) || !schema.InitTables()) {
      state.SkipWithError("the schema did not set up");
      return;
    }
  }
  db.Exec("ATTACH DATABASE '" + dir.Path("schema.db") + "' AS s");
  sqlite3_stmt* list = nullptr;
  std::vector<std::string> ddl;
  if (sqlite3_prepare_v2(db.get(), "select sql from s.sqlite_master where sql is not null order by rowid", -1, &list,
                         nullptr) == SQLITE_OK) {
    while (sqlite3_step(list) == SQLITE_ROW)
      ddl.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(list, 0)));
  }
  sqlite3_finalize(list);
  db.Exec("DETACH DATABASE s");
  for (const std::string& sql : ddl) db.Exec(sql);

  sqlite3_stmt* mode = nullptr;
  std::string actual;
  if (sqlite3_prepare_v2(db.get(), "PRAGMA journal_mode", -1, &mode, nullptr) == SQLITE_OK &&
      sqlite3_step(mode) == SQLITE_ROW) {
    actual = reinterpret_cast<const char*>(sqlite3_column_text(mode, 0));
  }
  sqlite3_finalize(mode);
  if (actual != journalMode || ddl.size() < 2) {
    state.SkipWithError(("the database is in journal mode " + actual).c_str());
    return;
  }

  svbench::RecordRow row;
  row.srcpath = dir.Path("www/shell.php");
  row.checksum = svbench::Md5Hex(row.srcpath);
  row.time = svbench::RecordTime();
  row.quarFile = svbench::StoredName(1);
  row.permission = "posix:mode=0644;uid=0;gid=0";
  sqlite3_stmt* insert = svbench::PrepareInsert(db);
  for (auto _ : state) {
    svbench::InsertRow(insert, row);
    db.Exec("DELETE from webshell_quarantine where rowid=last_insert_rowid()");
  }
  sqlite3_finalize(insert);
}
BENCHMARK_CAPTURE(BM_StoreCommits, rollback, "delete")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StoreCommits, wal, "wal")->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
