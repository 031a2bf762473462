// Many restores at once: each file goes back through the steps it would go
// through on its own, but the group shares what makes it durable. The
// white-list entries are written in one commit before any file goes back;
// every staging file is written, then all are flushed (one flush of their
// file system where the system has it); each is renamed onto its path;
// each folder is flushed once, after its last file (again one flush of the
// file system where it can); the records go in one transaction, and only
// then the copies. A kill at any moment leaves every file back whole or
// still in quarantine with its record and copy, as one restore does; what
// the group cannot make durable goes the one-at-a-time way.
#include <algorithm>
#include <functional>
#include <memory>
#include <set>

#include "platform/oru/log_message.h"
#include "platform/oru/string_util.h"
#include "store/flush_together.h"
#include "store/log_lines.h"
#include "store/restore_batch.h"
#include "store/restore_group.h"
#include "store/restore_job.h"
#include "store/restore_listing.h"
#include "store/restorer.h"
#include "store/store_files.h"

namespace {
const char kLogSource[] = "SorvanePrivate";
// Each restore of a group holds two handles until it is done, its copy and
// its staging file (the store folder and the path's folder are shared), and
// a few more for the folders it makes: as many as a quarantine group.
const std::size_t kGroupLimit = 256;

// A file's answer, its text formed here, once.
void Answer(const sv_store::Result& result, RestoreFileAnswer& answer) {
  answer.result = sv_store::Reply(result, answer.err);
}
}  // namespace

void sv_store::RestoreBatch::DoRestoreFiles(const std::vector<RestoreFileRequest>& requests,
                                            std::vector<RestoreFileAnswer>& answers) {
  answers.assign(requests.size(), RestoreFileAnswer());
  RestoreGroup group;
  for (std::size_t i = 0; i < requests.size(); ++i) {
    const RestoreFileRequest& request = requests[i];
    oru::CLogHold::Select(i);
    // A restore of a path decides what the next one of it finds: that one
    // waits until the first is done.
    if (group.HasPath(request.path)) CommitRestores(group, answers);
    oru::CLogHold::Select(i);
    CopyKind kind = CopyKind::kOwn;
    std::int64_t rowid = 0;
    sv_store::Result answer;
    if (!m_restorer.FindRestoreRecord(request.path, request.checksum, kind, rowid, answer)) {
      Answer(answer, answers[i]);
      continue;
    }
    AddRestore(group, i, kind, request.path, request.checksum, rowid, answers, request.fleet);
  }
  CommitRestores(group, answers);
}

void sv_store::RestoreBatch::AddRestore(RestoreGroup& group, std::size_t index, CopyKind kind, const std::string& path,
                                        const std::string& checksum, std::int64_t rowid,
                                        std::vector<RestoreFileAnswer>& answers, const FleetTag& fleet) {
  auto job = std::make_unique<sv_store::RestoreJob>(kind, path, checksum, rowid);
  job->plan.fleet = fleet;
  sv_store::Result answer;
  oru::CLogHold::Select(index);
  if (!m_restorer.ReadRestoreRecord(*job, answer)) return Answer(answer, answers[index]);
  if (!job->plan.quarFile.empty() && group.HasCopy(job->plan.kind, job->plan.quarFile)) {
    CommitRestores(group, answers);
    oru::CLogHold::Select(index);
  }
  const std::function<void()> letGo = [&] {
    CommitRestores(group, answers);
    oru::CLogHold::Select(index);
  };
  oru::CFsHandle* storeDir = job->plan.kind == CopyKind::kOwn || job->plan.kind == CopyKind::kShared
                                 ? &group.storeDirs[RecordedKind(job->plan.kind)]
                                 : nullptr;
  if (storeDir != nullptr && storeDir->valid()) {
    job->plan.storeDir = oru::CFsHandle::Borrowed(storeDir->native(), storeDir->path());
  }
  if (!m_restorer.OpenRestore(*job, answer, group.Size() == 0 ? nullptr : letGo, &group.walks)) {
    return Answer(answer, answers[index]);
  }
  if (storeDir != nullptr && !storeDir->valid() && job->plan.storeDir.valid()) {
    *storeDir = std::move(job->plan.storeDir);
    job->plan.storeDir = oru::CFsHandle::Borrowed(storeDir->native(), storeDir->path());
  }
  group.Add({index, std::move(job)});
  if (group.Size() >= kGroupLimit) CommitRestores(group, answers);
}

namespace sv_store {

// One commit of a group: its steps in order, each member that fails a step
// ending as it would on its own (its white-list entry put back with the
// others' at the end), and what cannot be made durable together set aside
// for the one-at-a-time way.
class GroupCommit {
 public:
  GroupCommit(StoreContext& store, Restorer& restorer, std::vector<RestoreGroup::Member> members,
              std::vector<RestoreFileAnswer>& answers)
      : m_store(store),
        m_restorer(restorer),
        m_answers(answers),
        m_members(std::move(members)),
        m_listing(EntriesOf(m_members)) {
    // Each member's place in the listing, which keeps every entry.
    for (std::size_t i = 0; i < m_members.size(); ++i) m_listed.push_back(i);
  }

  void Run() {
    Stage();
    FlushStaging();
    Step([&](RestoreJob& job) { return m_restorer.PlaceStaging(job); });
    SetAside(FoldersNotFlushed());
    Step([&](RestoreJob& job) {
      return job.madeFolders ? m_restorer.PlaceNewFolders(job.plan, *job.folders) : Result();
    });
    Record();
    // The entries of what is not back go before any file is tried alone,
    // which lists its own again.
    m_listing.Undo();
  }

  std::vector<std::unique_ptr<RestoreJob>>& Later() { return m_later; }
  const std::vector<std::size_t>& LaterIndices() const { return m_laterIndices; }

 private:
  static std::vector<RestoreListing::Entry> EntriesOf(const std::vector<RestoreGroup::Member>& members) {
    std::vector<RestoreListing::Entry> entries;
    for (const RestoreGroup::Member& m : members) entries.push_back({m.job->plan.path, m.job->plan.checksum});
    return entries;
  }

  void Drop(std::size_t i) {
    m_members.erase(m_members.begin() + static_cast<std::ptrdiff_t>(i));
    m_listed.erase(m_listed.begin() + static_cast<std::ptrdiff_t>(i));
  }

  // Runs `work` for each member in turn. One that fails ends as it would on
  // its own, except that where `stopForSpace` is set, one that found no
  // room stops the step, which then returns false.
  template <typename Work>
  bool Step(const Work& work, bool stopForSpace = false) {
    for (std::size_t i = 0; i < m_members.size();) {
      oru::CLogHold::Select(m_members[i].index);
      RestoreJob& job = *m_members[i].job;
      const Result done = work(job);
      if (done.ok()) {
        ++i;
        continue;
      }
      m_restorer.UndoUnplaced(job);
      if (stopForSpace && job.wantedSpace) return false;
      Answer(done, m_answers[m_members[i].index]);
      Drop(i);
    }
    return true;
  }

  // Written only: the flush that follows makes them durable together. A
  // group that finds no room for a file goes one file at a time, its
  // staging files removed first: one at a time, each restore gives its
  // copy's space back before the next one needs room.
  void Stage() {
    if (!Step([&](RestoreJob& job) { return m_restorer.StageRestore(job); }, true)) SetAsideForSpace();
  }

  void SetAsideForSpace() {
    for (RestoreGroup::Member& m : m_members) m.job->staging = nullptr;
    SetAside(std::vector<bool>(m_members.size(), true));
  }

  // The members whose staging files (placed or not) are on a file system
  // flushed now as a whole.
  std::set<const RestoreJob*> FlushedTogether() const {
    std::vector<const oru::CFsHandle*> files;
    for (const RestoreGroup::Member& m : m_members) files.push_back(&m.job->staging->File());
    const std::vector<bool> flushed = FlushFileSystemsOf(files);
    std::set<const RestoreJob*> covered;
    for (std::size_t i = 0; i < m_members.size(); ++i) {
      if (flushed[i]) covered.insert(m_members[i].job.get());
    }
    return covered;
  }

  // Every staging file's data at once: one flush of each file system where
  // the system has it, else each file's own.
  void FlushStaging() {
    const std::set<const RestoreJob*> covered = FlushedTogether();
    Step([&](RestoreJob& job) {
      return covered.count(&job) != 0 ? Result() : m_restorer.SyncRestored(job.staging->File());
    });
  }

  // Each folder once, after its last file, the same way. The files of a
  // folder that cannot be flushed are not yet back for certain.
  std::vector<bool> FoldersNotFlushed() {
    oru::IFileSystem& fs = oru::FileSystem();
    const std::set<const RestoreJob*> covered = FlushedTogether();
    std::vector<bool> alone(m_members.size(), false);
    std::vector<oru::FsInfo> seen;
    std::vector<int> results;
    for (std::size_t i = 0; i < m_members.size(); ++i) {
      if (covered.count(m_members[i].job.get()) != 0) continue;
      oru::CLogHold::Select(m_members[i].index);
      const RestorePlan& plan = m_members[i].job->plan;
      oru::FsInfo folder;
      const bool known = fs.InfoOf(plan.dir, folder) == 0;
      std::size_t at = seen.size();
      for (std::size_t j = 0; known && j < seen.size(); ++j) {
        if (seen[j].SameFileAs(folder)) at = j;
      }
      if (at == seen.size()) {
        const int syncError = fs.Sync(plan.dir);
        if (syncError != 0) {
          oru::CLogMessage::GetInstance()->log(oru::OruLogInfo, kLogSource, kLineRestoreFolderFlushFailed,
                                               "restore batch: folder %s flush failed: %s", plan.dir.path().c_str(),
                                               StoreFiles::GetErrorStr(syncError).c_str());
        }
        // A folder whose identity could not be read is not matched again.
        seen.push_back(known ? folder : oru::FsInfo());
        results.push_back(syncError);
      }
      alone[i] = results[at] != 0;
    }
    return alone;
  }

  // Those go the one-at-a-time way, in their order.
  void SetAside(const std::vector<bool>& alone) {
    for (std::size_t i = m_members.size(); i-- > 0;) {
      if (!alone[i]) continue;
      const auto at = std::lower_bound(m_laterIndices.begin(), m_laterIndices.end(), m_members[i].index);
      m_later.insert(m_later.begin() + (at - m_laterIndices.begin()), std::move(m_members[i].job));
      m_laterIndices.insert(at, m_members[i].index);
      Drop(i);
    }
  }

  // The records in one transaction, with the entries of the fleet
  // commands they apply; only then the copies go.
  void Record() {
    if (m_members.empty()) return;
    CSorvaneDatabase& db = m_store.db;
    bool recorded = db.Begin();
    for (const RestoreGroup::Member& m : m_members) recorded = recorded && m_restorer.DeleteRecord(m.job->plan);
    recorded = recorded && db.Commit();
    // A transaction left open would hold every later record back from the
    // disk: a connection that cannot roll back is closed, which does.
    if (!recorded && !db.RollBack()) db.Close();
    if (recorded) {
      std::vector<oru::CFsHandle> removed;
      for (std::size_t i = 0; i < m_members.size(); ++i) {
        oru::CLogHold::Select(m_members[i].index);
        m_listing.Keep(m_listed[i]);
        RestorePlan& plan = m_members[i].job->plan;
        m_restorer.RemoveRestoredCopy(plan);
        if (plan.kind == CopyKind::kOwn) removed.push_back(std::move(plan.stored));
        Answer(Result::Done("rollback ok"), m_answers[m_members[i].index]);
      }
      // A removed copy is freed at its last close, which the next group
      // need not wait for.
      m_store.closing.CloseRemoved(std::move(removed));
    } else {
      oru::CLogMessage::GetInstance()->log(oru::OruLogInfo, kLogSource, kLineRestoreBatchRecordsFailed,
                                           "restore batch of %u files: records not deleted: SQLite Error:%d",
                                           static_cast<unsigned>(m_members.size()), db.GetError());
      for (RestoreGroup::Member& m : m_members) {
        m_later.push_back(std::move(m.job));
        m_laterIndices.push_back(m.index);
      }
    }
    m_members.clear();
  }

  StoreContext& m_store;
  Restorer& m_restorer;
  std::vector<RestoreFileAnswer>& m_answers;
  std::vector<RestoreGroup::Member> m_members;
  RestoreListing m_listing;
  std::vector<std::size_t> m_listed;
  std::vector<std::unique_ptr<RestoreJob>> m_later;
  std::vector<std::size_t> m_laterIndices;
};

}  // namespace sv_store

void sv_store::RestoreBatch::CommitRestores(RestoreGroup& group, std::vector<RestoreFileAnswer>& answers) {
  std::vector<RestoreGroup::Member> members = group.Take();
  if (!members.empty()) {
    GroupCommit commit(m_store, m_restorer, std::move(members), answers);
    commit.Run();
    RestoreAlone(commit.Later(), commit.LaterIndices(), answers);
  }
  // Every view of its folders went with the jobs: the next group walks
  // afresh.
  group.walks.Clear();
}

void sv_store::RestoreBatch::RestoreAlone(std::vector<std::unique_ptr<sv_store::RestoreJob>>& jobs,
                                          const std::vector<std::size_t>& indices,
                                          std::vector<RestoreFileAnswer>& answers) {
  // Set aside for want of space, among other things: the last batch's
  // removed copies are freed first.
  if (!jobs.empty()) m_store.closing.Wait();
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    oru::CLogHold::Select(indices[i]);
    sv_store::RestoreJob& job = *jobs[i];
    m_restorer.UndoUnplaced(job);
    const CopyKind kind = job.plan.kind;
    const std::string path = job.plan.path, checksum = job.plan.checksum;
    const std::int64_t rowid = job.plan.rowid;
    const FleetTag fleet = job.plan.fleet;
    // Its copy's lock goes first: the restore alone takes it again.
    jobs[i] = nullptr;
    RestoreFileAnswer& answer = answers[indices[i]];
    answer.err.clear();
    Answer(m_restorer.RestoreOne(kind, path, checksum, rowid, fleet), answer);
  }
  jobs.clear();
}
