// Quarantines, one file or many at once: each file is checked and copied,
// then its whole group is made durable at once (one flush of the store's
// file system where the system has it, else each copy's data and the store
// folder once; one transaction for the records), and only then are the
// files removed and their folders flushed. A crash at any moment leaves
// every file at its path or with its record and a whole copy.
#include <cstdint>
#include <memory>

#include "files/held_folders.h"
#include "platform/oru/file_info.h"
#include "platform/oru/log_message.h"
#include "platform/oru/string_util.h"
#include "store/fleet_ledger.h"
#include "store/flush_together.h"
#include "store/log_lines.h"
#include "store/quara_plan.h"
#include "store/quarantine_batch.h"
#include "store/quarantiner.h"
#include "store/store_files.h"

namespace {
const char kLogSource[] = "SorvanePrivate";
// Each file of a group holds two handles until it is removed, itself and
// its copy, and the group one for each folder its files are in.
const std::size_t kGroupLimit = 256;
}  // namespace

class sv_store::QuaraGroup {
 public:
  struct Member {
    std::size_t index;
    std::unique_ptr<sv_store::QuaraPlan> plan;
  };

  // Whether a file of the group has this path. Compared without case: on
  // Windows both spellings name one file, and elsewhere the cost of a
  // wrong match is only an earlier commit.
  bool HasPath(const std::string& path) const {
    for (const Member& m : members) {
      if (oru::CStringUtil::stringEqual(m.plan->path, path, false)) return true;
    }
    return false;
  }
  // Whether the file is one of the group's under another name.
  bool HasFile(const oru::FsInfo& seen) const {
    for (const Member& m : members) {
      if (m.plan->source.seen.SameFileAs(seen)) return true;
    }
    return false;
  }

  // The folders its files were opened in, each walked once; declared
  // first, so that it outlives the members' views of them.
  sv_files::HeldFolders folders;
  std::vector<Member> members;
  oru::CFsHandle storeDir;
  // Every copy written was covered by a flush of its file system, which
  // took the store folder's entries too.
  bool storeDirFlushed = false;
};

namespace {

// The log's section of a file outside a batch: none.
const std::size_t kNoSection = static_cast<std::size_t>(-1);

void SelectSection(std::size_t section) {
  if (section != kNoSection) oru::CLogHold::Select(section);
}

}  // namespace

bool sv_store::QuarantineBatch::DoQuaraFilePri(int kind, const std::string& /*cmdIdx*/, const std::string& path,
                                               const std::string& checksum, std::string& err,
                                               emResotrOptRetCode& code) {
  const std::string absolute = oru::CFileInfo(path).absoluteFilePath();
  std::string computed;
  return QuaraFile(kind, absolute, checksum, err, computed, code);
}

bool sv_store::QuarantineBatch::QuaraFile(int kind, const std::string& path, const std::string& checksum,
                                          std::string& err, std::string& computed, emResotrOptRetCode& code) {
  auto plan = std::make_unique<QuaraPlan>(KindOfRecord(kind), path, checksum);
  plan->callerText = err;
  if (plan->kind == CopyKind::kOwn) plan->fleet = m_store.fleetTag;
  bool stored = false;
  QuaraAlone(std::move(plan), kNoSection, [&](std::size_t, const QuaraPlan& done) {
    stored = done.stored;
    code = Reply(done.outcome, err);
    if (!done.computed.empty()) computed = done.computed;
  });
  return stored;
}

void sv_store::QuarantineBatch::DoQuaraFiles(const std::vector<QuaraFileRequest>& requests,
                                             std::vector<QuaraFileAnswer>& answers) {
  answers.assign(requests.size(), QuaraFileAnswer());
  const Answer answer = [&answers](std::size_t index, const QuaraPlan& plan) {
    answers[index].stored = plan.stored;
    Reply(plan.outcome, answers[index].err);
  };
  QuaraGroup group;
  // The group's files of one folder are opened in the folder its first
  // walk opened; a group done lets its folders go, and the next walks
  // afresh.
  const auto commit = [&] {
    CommitGroup(group, OnShared::kFallBack, answer);
    group.folders.Clear();
  };
  for (std::size_t i = 0; i < requests.size(); ++i) {
    const std::string path = oru::CFileInfo(requests[i].path).absoluteFilePath();
    // A quarantine of a path decides what the next one of it finds: that
    // one waits until the first is done.
    if (group.HasPath(path)) commit();
    oru::CLogHold::Select(i);
    auto plan = std::make_unique<QuaraPlan>(CopyKind::kOwn, path, requests[i].checksum);
    plan->fleet = requests[i].fleet;
    bool open = m_quarantiner.CheckSource(*plan, &group.folders);
    if (open && group.HasFile(plan->source.seen)) {
      // Another name of a file in the group: taken after it, as it would
      // be one at a time, from a fresh look.
      plan = nullptr;
      commit();
      oru::CLogHold::Select(i);
      plan = std::make_unique<QuaraPlan>(CopyKind::kOwn, path, requests[i].checksum);
      plan->fleet = requests[i].fleet;
      open = m_quarantiner.CheckSource(*plan, &group.folders);
    }
    if (!open) {
      answer(i, *plan);
      continue;
    }
    // Frozen and copied with the rest of its group, once their freezes
    // are noted together.
    group.members.push_back({i, std::move(plan)});
    if (group.members.size() >= kGroupLimit) commit();
  }
  commit();
}

void sv_store::QuarantineBatch::QuaraAlone(std::unique_ptr<QuaraPlan> plan, std::size_t section, const Answer& answer) {
  if (!m_quarantiner.CheckSource(*plan)) {
    answer(section, *plan);
    return;
  }
  QuaraGroup group;
  group.members.push_back({section, std::move(plan)});
  CommitGroup(group, OnShared::kDecide, answer);
}

void sv_store::QuarantineBatch::CommitGroup(QuaraGroup& group, OnShared onShared, const Answer& answer) {
  if (!CopyGroup(group, answer)) return;
  oru::CLogMessage* log = oru::CLogMessage::GetInstance();
  std::vector<QuaraGroup::Member>& members = group.members;
  if (const int syncError = group.storeDirFlushed ? 0 : oru::FileSystem().Sync(group.storeDir)) {
    if (onShared == OnShared::kFallBack) {
      log->log(oru::OruLogInfo, kLogSource, sv_store::kLineBatchStoreFlushFailed,
               "quara batch of %u files: store folder flush failed: %s", static_cast<unsigned>(members.size()),
               StoreFiles::GetErrorStr(syncError).c_str());
      FallBackOneByOne(group, answer);
      return;
    }
    for (QuaraGroup::Member& m : members) {
      SelectSection(m.index);
      QuaraPlan& plan = *m.plan;
      m_quarantiner.DecideFailedCopy(
          plan,
          m_quarantiner.DropCopy(plan, group.storeDir, "dest file write err:" + StoreFiles::GetErrorStr(syncError)));
      m_quarantiner.ThawSource(plan);
      answer(m.index, plan);
    }
    members.clear();
    return;
  }
  if (onShared == OnShared::kDecide) {
    // Each file's record in a transaction of its own, its failure its
    // answer.
    for (auto it = members.begin(); it != members.end();) {
      SelectSection(it->index);
      if (m_quarantiner.RecordQuarantine(*it->plan)) {
        ++it;
        continue;
      }
      m_quarantiner.ThawSource(*it->plan);
      m_quarantiner.RollBackCopy(*it->plan, group.storeDir);
      answer(it->index, *it->plan);
      it = members.erase(it);
    }
  } else if (!RecordGroup(group)) {
    for (QuaraGroup::Member& m : members) m.plan->noted = false;
    log->log(oru::OruLogInfo, kLogSource, sv_store::kLineBatchRecordsFailed,
             "quara batch of %u files: records not written: SQLite Error:%d", static_cast<unsigned>(members.size()),
             m_store.db.GetError());
    FallBackOneByOne(group, answer);
    return;
  }
  RemoveGroup(group, answer);
}

bool sv_store::QuarantineBatch::CopyGroup(QuaraGroup& group, const Answer& answer) {
  std::vector<QuaraGroup::Member>& members = group.members;
  // The group's freezes are noted in one commit; a member whose note is
  // not written by it notes its own when it is frozen.
  std::vector<QuaraPlan*> freezing;
  for (QuaraGroup::Member& m : members) {
    SelectSection(m.index);
    m_quarantiner.ReadPermission(*m.plan);
    if (!m.plan->descp.empty()) freezing.push_back(m.plan.get());
  }
  if (freezing.size() > 1) m_quarantiner.NoteFreezes(freezing);
  for (auto it = members.begin(); it != members.end();) {
    QuaraPlan& plan = *it->plan;
    SelectSection(it->index);
    if (!m_quarantiner.FreezeSource(plan)) {
      answer(it->index, plan);
      it = members.erase(it);
      continue;
    }
    sv_store::Result copied;
    if (!group.storeDir.valid()) copied = m_quarantiner.OpenStoreDir(plan.kind, group.storeDir);
    if (copied.ok()) copied = m_quarantiner.WriteCopy(plan, group.storeDir);
    if (!copied.ok()) {
      m_quarantiner.DecideFailedCopy(plan, copied);
      m_quarantiner.ThawSource(plan);
      answer(it->index, plan);
      it = members.erase(it);
      continue;
    }
    ++it;
  }
  // One flush of the store's file system, where the system has it, covers
  // every copy's data and the store folder's entries; a copy still to be
  // renamed into place (kind 1) is flushed on its own before its rename.
  std::vector<const oru::CFsHandle*> copies;
  for (const QuaraGroup::Member& m : members) {
    copies.push_back(m.plan->wroteCopy && m.plan->tempName.empty() ? &m.plan->copy : nullptr);
  }
  std::vector<bool> covered = FlushFileSystemsOf(copies);
  // The store folder needs its own flush only for a copy written that no
  // flush of its file system covered.
  group.storeDirFlushed = true;
  for (std::size_t i = 0; i < members.size();) {
    QuaraGroup::Member& m = members[i];
    SelectSection(m.index);
    const sv_store::Result secured = m_quarantiner.SecureCopy(*m.plan, group.storeDir, covered[i]);
    if (secured.ok()) {
      group.storeDirFlushed = group.storeDirFlushed && (covered[i] || !m.plan->wroteCopy);
      ++i;
      continue;
    }
    m_quarantiner.DecideFailedCopy(*m.plan, secured);
    m_quarantiner.ThawSource(*m.plan);
    answer(m.index, *m.plan);
    members.erase(members.begin() + static_cast<std::ptrdiff_t>(i));
    covered.erase(covered.begin() + static_cast<std::ptrdiff_t>(i));
  }
  return !members.empty();
}

namespace {

// Whether two files of a group were opened in the one folder handle.
bool SameFolder(const sv_store::QuaraPlan& a, const sv_store::QuaraPlan& b) {
  return a.source.at.dir.native() == b.source.at.dir.native() && a.source.at.dir.path() == b.source.at.dir.path();
}

// The files of one folder share one holding folder, each under its own
// name there: a name met twice (which a group does not hold) gets a folder
// of its own.
void ShareHoldingFolders(std::vector<sv_store::QuaraGroup::Member>& members) {
  for (std::size_t i = 0; i < members.size(); ++i) {
    sv_store::QuaraPlan& plan = *members[i].plan;
    plan.holdName.clear();
    for (std::size_t j = 0; j < i && plan.holdName.empty(); ++j) {
      const sv_store::QuaraPlan& earlier = *members[j].plan;
      if (!SameFolder(plan, earlier)) continue;
      bool taken = false;
      for (std::size_t m = 0; m < i && !taken; ++m) {
        const sv_store::QuaraPlan& other = *members[m].plan;
        taken = other.holdName == earlier.holdName && SameFolder(other, plan) &&
                other.source.at.name == plan.source.at.name;
      }
      if (!taken) plan.holdName = earlier.holdName;
    }
    if (plan.holdName.empty()) plan.holdName = sv_store::Quarantiner::NewHoldingName();
  }
}

}  // namespace

bool sv_store::QuarantineBatch::RecordGroup(QuaraGroup& group) {
  std::vector<QuaraGroup::Member>& members = group.members;
  bool recorded = m_store.EnsureDbOpen() && m_store.db.Begin();
  if (!recorded) return false;
  ShareHoldingFolders(members);
  for (QuaraGroup::Member& m : members) {
    SelectSection(m.index);
    QuaraPlan& plan = *m.plan;
    if (!m_quarantiner.WebShellToDb(plan.path, plan.computed, plan.storedName, plan.descp, RecordedKind(plan.kind))
             .ok() ||
        !m_quarantiner.NoteHolding(plan) || !m_fleet.AddFleetEntry(plan.fleet) ||
        (plan.freezeNoted && !m_store.db.DropFreezeNote(plan.source.at.dir.path(), plan.source.at.name,
                                                        static_cast<std::int64_t>(plan.source.seen.device),
                                                        static_cast<std::int64_t>(plan.source.seen.inode)))) {
      recorded = false;
      break;
    }
  }
  recorded = recorded && m_store.db.Commit();
  if (recorded) {
    for (QuaraGroup::Member& m : members) m.plan->freezeNoted = false;
  }
  // A transaction left open would hold every later record back from
  // the disk: a connection that cannot roll back is closed, which does.
  if (!recorded && !m_store.db.RollBack()) m_store.db.Close();
  return recorded;
}

void sv_store::QuarantineBatch::RemoveFiles(QuaraGroup& group) {
  oru::IFileSystem& fs = oru::FileSystem();
  std::vector<QuaraGroup::Member>& members = group.members;
  // The files of one folder go through one holding folder, made (where the
  // platform has them) at the first and removed after the last; one that
  // cannot be made leaves each removal to make its own.
  struct Holding {
    const QuaraPlan* first;
    oru::CFsHandle hold;
  };
  std::vector<Holding> holdings;
  std::vector<const QuaraPlan*> removed;
  for (QuaraGroup::Member& m : members) {
    SelectSection(m.index);
    QuaraPlan& plan = *m.plan;
    Holding* holding = nullptr;
    for (Holding& h : holdings) {
      if (h.first->holdName == plan.holdName && SameFolder(*h.first, plan)) holding = &h;
    }
    if (holding == nullptr && fs.RemovesThroughHoldingFolder()) {
      holdings.push_back({&plan, oru::CFsHandle()});
      holding = &holdings.back();
      fs.MakeDirectoryAt(plan.source.at.dir, plan.holdName, holding->hold);
    }
    const oru::CFsHandle* hold = holding != nullptr && holding->hold.valid() ? &holding->hold : nullptr;
    if (!m_quarantiner.RemoveSource(plan, hold)) m_quarantiner.RollBackCopy(plan, group.storeDir);
    removed.push_back(&plan);
  }
  // Only while its name still names it; one left keeps its notes.
  for (Holding& h : holdings) {
    if (h.hold.valid()) fs.RemoveFolderAt(h.first->source.at.dir, h.first->holdName, h.hold);
  }
  m_quarantiner.DropHoldingNotes(removed);
}

void sv_store::QuarantineBatch::RemoveGroup(QuaraGroup& group, const Answer& answer) {
  oru::CLogMessage* log = oru::CLogMessage::GetInstance();
  oru::IFileSystem& fs = oru::FileSystem();
  std::vector<QuaraGroup::Member>& members = group.members;
  // Every copy and record is on the disk: the files go, and then each
  // folder they went from is flushed once, after its last removal.
  RemoveFiles(group);
  std::vector<oru::FsInfo> flushed;
  for (QuaraGroup::Member& m : members) {
    SelectSection(m.index);
    QuaraPlan& plan = *m.plan;
    oru::FsInfo folder;
    if (plan.stored && fs.InfoOf(plan.source.at.dir, folder) == 0) {
      bool fresh = true;
      for (const oru::FsInfo& done : flushed) fresh = fresh && !done.SameFileAs(folder);
      if (fresh) {
        flushed.push_back(folder);
        if (const int syncError = fs.Sync(plan.source.at.dir)) {
          // The file is taken and on record: after a power cut it may be
          // back beside its record, which loses nothing.
          log->log(oru::OruLogInfo, kLogSource, sv_store::kLineQuaraFolderFlushFailed,
                   "quara folder %s flush failed: %s", plan.source.at.dir.path().c_str(),
                   StoreFiles::GetErrorStr(syncError).c_str());
        }
      }
    }
    answer(m.index, plan);
  }
  // A removed file is freed at its last close: where its name is already
  // gone, that runs on another thread while the next group is made.
  std::vector<oru::CFsHandle> removedFiles;
  for (QuaraGroup::Member& m : members) {
    if (m.plan->stored) removedFiles.push_back(std::move(m.plan->source.file));
  }
  m_store.closing.CloseRemoved(std::move(removedFiles));
  members.clear();
}

void sv_store::QuarantineBatch::FallBackOneByOne(QuaraGroup& group, const Answer& answer) {
  // Nothing of the group is on record: its copies go, and each file is
  // quarantined again on its own.
  for (QuaraGroup::Member& m : group.members) {
    oru::CLogHold::Select(m.index);
    m_quarantiner.DiscardCopy(*m.plan, group.storeDir);
    m_quarantiner.ThawSource(*m.plan);
  }
  for (QuaraGroup::Member& m : group.members) {
    oru::CLogHold::Select(m.index);
    auto alone = std::make_unique<QuaraPlan>(m.plan->kind, m.plan->path, m.plan->checksum);
    alone->fleet = m.plan->fleet;
    m.plan = nullptr;
    QuaraAlone(std::move(alone), m.index, answer);
  }
  group.members.clear();
}
