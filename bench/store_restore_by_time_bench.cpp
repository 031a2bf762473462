// RestoreByMins over a window of many quarantined files of distinct paths.
//
// Quarantining thousands of files one by one before every run would take
// minutes, so each run sets the store up as DoQuaraFile leaves it: a stored
// copy per file in quarantine/ (the stored form, under a name of the store's
// alphabet) and a record per file with the current time and the file's
// permission description, all in one transaction; the files themselves are
// gone and the white list is empty, as after a fresh install. The set-up and
// the check afterwards are not timed.
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <list>
#include <string>
#include <vector>

#include "files/stored_format.h"
#include "platform/common/file_permission.h"
#include "platform/common/white_list.h"
#include "platform/oru/agent_layout.h"
#include "platform/oru/dir_com.h"
#include "store_support.h"
#include "support/bench_agent.h"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kFileSize = 4096;
constexpr int kFilesPerDir = 100;
constexpr int kWindowMinutes = 60;

struct Quarantined {
  std::string path, md5, storedName;
  unsigned seed;
};

void BM_RestoreByMins(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  svbench::BenchAgent agent;
  svbench::ModuleSession module;
  if (!module.Ok()) {
    state.SkipWithError("the module did not set up");
    return;
  }
  CSorvanePrivateProbe probe = module.Probe();
  CSorvanePrivate* store = module.Store();

  std::vector<Quarantined> files;
  for (int i = 0; i < count; ++i) {
    const std::string dir = agent.Path("www/d" + std::to_string(i / kFilesPerDir));
    if (i % kFilesPerDir == 0) fs::create_directories(dir);
    const unsigned seed = static_cast<unsigned>(i) + 100;
    files.push_back({dir + "/f" + std::to_string(i) + ".php", svbench::Md5Hex(svbench::Pattern(kFileSize, seed)),
                     svbench::StoredName(static_cast<std::uint64_t>(i) + 1), seed});
  }
  // Every file had the permissions a file made here has.
  svbench::WriteFileBytes(files.front().path, "x");
  const std::string descp = CFilePermission().GetFilePermissionDescp(files.front().path);
  svbench::RemoveFile(files.front().path);

  // The restores list every path; they go again before each run.
  std::vector<std::string> listed;
  for (const Quarantined& file : files) listed.push_back(file.path);

  for (auto _ : state) {
    state.PauseTiming();
    if (!CSingleton<CWhiteList>::GetInstance()->ChangePaths({}, listed, nullptr)) {
      state.SkipWithError("the white list could not be emptied");
      break;
    }
    for (const Quarantined& file : files) {
      svbench::WriteFileBytes(oru::CDirCom(probe.QuaraDir()).absoluteFilePath(file.storedName),
                              sv_files::EncodeBlock(svbench::Pattern(kFileSize, file.seed)));
    }
    {
      svbench::RawDb db(probe.DbPath());
      const std::string now = svbench::RecordTime();
      svbench::InsertRecords(db, count, [&](std::int64_t i, svbench::RecordRow& row) {
        const Quarantined& file = files[static_cast<std::size_t>(i)];
        row = {file.path, file.md5, now, file.storedName, descp, 0};
      });
    }
    // What the set-up wrote must not be flushed inside the timed part.
    ::sync();
    state.ResumeTiming();

    std::list<RestortByminResult> results;
    const bool ok = store->RestoreByMins(kWindowMinutes, false, results);

    state.PauseTiming();
    std::string wrong;
    if (!ok || !results.empty()) {
      wrong = "RestoreByMins failed for " + std::to_string(results.size()) + " files";
      if (!results.empty()) wrong += ", first " + results.front().srcpath + ": " + results.front().errmsg;
    }
    if (wrong.empty() && svbench::RawDb(probe.DbPath()).Count("webshell_quarantine") != 0) wrong = "records are left";
    for (std::size_t i = 0; wrong.empty() && i < files.size(); i += files.size() / 10 + 1) {
      if (svbench::ReadFileBytes(files[i].path) != svbench::Pattern(kFileSize, files[i].seed)) {
        wrong = files[i].path + " did not come back whole";
      }
    }
    if (wrong.empty() && !fs::is_empty(probe.QuaraDir())) wrong = "stored copies are left";
    for (const Quarantined& file : files) svbench::RemoveFile(file.path);
    state.ResumeTiming();
    if (!wrong.empty()) {
      state.SkipWithError(wrong.c_str());
      break;
    }
  }
  state.counters["files"] = count;
}
BENCHMARK(BM_RestoreByMins)->ArgName("files")->Arg(1000)->Arg(10000)->UseRealTime()->Unit(benchmark::kMillisecond);

// One change of the white list (a path added, then removed again) when it
// already lists `entries` paths: each change is one transaction, whose cost
// should not follow the list's length. The list is filled untimed, by the
// take-over of an earlier build's whitelist.json of `entries` paths.
void BM_WhiteListChange(benchmark::State& state) {
  const int entries = static_cast<int>(state.range(0));
  svbench::BenchAgent agent;
  std::string text = "{\n  \"version\": 1,\n  \"entries\": [";
  for (int i = 0; i < entries; ++i) {
    const std::string path = agent.Path("www/d" + std::to_string(i / kFilesPerDir) + "/f" + std::to_string(i) + ".php");
    text += std::string(i == 0 ? "" : ",") + "\n    {\n      \"path\": \"" + path + "\",\n      \"md5\": \"" +
            svbench::Md5Hex(path) + "\"\n    }";
  }
  text += "\n  ]\n}\n";
  svbench::WriteFileBytes(oru::CAgentLayout::OfCurrentProgram().WhiteListFile(), text);
  CWhiteList* list = CSingleton<CWhiteList>::GetInstance();
  const std::string path = agent.Path("www/new.php");
  const std::string md5 = svbench::Md5Hex(path);
  if (!list->IsPathInWhiteList(agent.Path("www/d0/f0.php"), "")) {
    state.SkipWithError("the list was not taken over");
    return;
  }
  for (auto _ : state) {
    int err = 0;
    if (!list->AddPath(path, md5, &err) || !list->RemovePath(path, &err)) {
      state.SkipWithError(("the list was not changed: " + std::to_string(err)).c_str());
      break;
    }
  }
  state.counters["entries"] = entries;
}
BENCHMARK(BM_WhiteListChange)
    ->ArgName("entries")
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
