// What a removal killed half way leaves: the holding folder beside the
// quarantined files of one folder, with a file or more in it, each under
// its own name. Its notes, one for each file, say what it holds; a file
// goes when it is the quarantined file whose record and copy are whole,
// and goes back with its own owner and mode otherwise. A quarantine
// killed after its freeze and before its record leaves the file frozen at
// its name: its own owner and mode go back to it. A restore killed while
// its new folders were held leaves their holding folder in the user's
// folder: it goes, with that user's rights, while it is still the folder
// the restore made and holds only folders and a staging file of the
// agent's.
#include "store/holding_leftovers.h"

#include <map>
#include <utility>

#include "files/opened_path.h"
#include "platform/common/file_permission.h"
#include "platform/oru/algorithm_util.h"
#include "platform/oru/log_message.h"
#include "store/live_marker.h"
#include "store/log_lines.h"
#include "store/quarantiner.h"
#include "store/restore_folders.h"
#include "store/staging_file.h"
#include "store/store_files.h"

namespace {
const char kLogSource[] = "SorvanePrivate";
}  // namespace

void sv_store::HoldingLeftovers::SetUpHoldingNotes() {
  // Without the table no removal can be noted, and each quarantine says so.
  if (!m_store.db.InitHoldingTable()) {
    oru::CLogMessage::GetInstance()->log(oru::OruLogError, kLogSource, sv_store::kLineHoldingTableFailed,
                                         "holding notes table err:%d", m_store.db.GetError());
    return;
  }
  ClearHoldingLeftovers();
}

void sv_store::HoldingLeftovers::ClearHoldingLeftovers() {
  oru::CLogMessage* log = oru::CLogMessage::GetInstance();
  // Another process's removal, freeze or restore in progress looks just
  // like a leftover: they are put right only while no other uses the store.
  if (!sv_store::AloneWithStore()) {
    log->log(oru::OruLogInfo, kLogSource, sv_store::kLineHoldingNotesDeferred,
             "holding notes left for later: the store is in use by another process");
    return;
  }
  oru::IFileSystem& fs = oru::FileSystem();
  std::vector<CSorvaneDatabase::HoldingNote> notes;
  if (!m_store.EnsureDbOpen() || !m_store.db.GetHoldingNotes(notes)) return;
  // The notes of a removal's holding folder, one for each file of its
  // group that went through it, are cleared together.
  std::map<std::pair<std::string, std::string>, std::vector<const CSorvaneDatabase::HoldingNote*>> removals;
  for (const CSorvaneDatabase::HoldingNote& note : notes) {
    if (!note.hold.empty() && note.quara_type != sv_store::kRestoreHoldingKind) {
      removals[{note.parent, note.hold}].push_back(&note);
    }
  }
  for (const CSorvaneDatabase::HoldingNote& note : notes) {
    const bool removal = !note.hold.empty() && note.quara_type != sv_store::kRestoreHoldingKind;
    const auto shared = removal ? removals.find({note.parent, note.hold}) : removals.end();
    // Its folder's notes went with an earlier one of them.
    if (removal && shared->second.front() != &note) continue;
    oru::CFsHandle dir;
    const int opened = fs.OpenDirectory(note.parent, oru::FsLinks::FollowTrusted, nullptr, dir);
    if (opened != 0) {
      // A folder that is gone took the holding folder with it; one that
      // cannot be reached now is tried again next time.
      if (fs.IsMissing(opened)) {
        if (note.hold.empty()) {
          m_store.db.DropFreezeNote(note.parent, note.name, note.device, note.inode);
        } else {
          m_store.db.DropHoldingNote(note.parent, note.hold);
        }
      }
      continue;
    }
    if (note.quara_type == sv_store::kRestoreHoldingKind) {
      if (ClearRestoreHolding(dir, note)) m_store.db.DropHoldingNote(note.parent, note.hold);
      continue;
    }
    if (note.hold.empty()) {
      if (ClearFreezeLeftover(dir, note)) m_store.db.DropFreezeNote(note.parent, note.name, note.device, note.inode);
      continue;
    }
    if (ClearRemovalHolding(dir, shared->second)) m_store.db.DropHoldingNote(note.parent, note.hold);
  }
}

bool sv_store::HoldingLeftovers::ClearRemovalHolding(const oru::CFsHandle& dir,
                                                     const std::vector<const CSorvaneDatabase::HoldingNote*>& notes) {
  oru::CLogMessage* log = oru::CLogMessage::GetInstance();
  // Each file is in the folder under its own name; a previous version's
  // removal held its one file under the seam's default name.
  class Judge final : public oru::IFsHeldEntry {
   public:
    Judge(HoldingLeftovers& owner, const std::vector<const CSorvaneDatabase::HoldingNote*>& notes)
        : m_owner(owner), m_notes(notes) {}
    bool Discard(const std::string& entry, const oru::CFsHandle& held, const oru::FsInfo& info) override {
      const CSorvaneDatabase::HoldingNote* note = NoteOf(entry);
      return note != nullptr && static_cast<std::int64_t>(info.device) == note->device &&
             static_cast<std::int64_t>(info.inode) == note->inode && m_owner.IsWholeQuarantine(held, *note);
    }
    void BeforePutBack(const std::string& entry, const oru::CFsHandle& held) override {
      if (const CSorvaneDatabase::HoldingNote* note = NoteOf(entry)) {
        CFilePermission().RecoverFilePermission(held, note->permission);
      }
    }
    std::string HomeOf(const std::string& entry) override {
      const CSorvaneDatabase::HoldingNote* note = NoteOf(entry);
      return note != nullptr ? note->name : entry;
    }

   private:
    const CSorvaneDatabase::HoldingNote* NoteOf(const std::string& entry) const {
      for (const CSorvaneDatabase::HoldingNote* note : m_notes) {
        if (note->name == entry) return note;
      }
      return entry == oru::kDefaultHeldName && m_notes.size() == 1 ? m_notes.front() : nullptr;
    }
    HoldingLeftovers& m_owner;
    const std::vector<const CSorvaneDatabase::HoldingNote*>& m_notes;
  } judge(*this, notes);

  const CSorvaneDatabase::HoldingNote& first = *notes.front();
  const int cleared = oru::FileSystem().ClearHoldingFolder(dir, first.hold, judge);
  for (const CSorvaneDatabase::HoldingNote* note : notes) {
    log->log(cleared == 0 ? oru::OruLogInfo : oru::OruLogError, kLogSource, sv_store::kLineHoldingFolderCleared,
             "holding folder %s in %s for %s: %s", note->hold.c_str(), note->parent.c_str(), note->srcpath.c_str(),
             cleared == 0 ? "cleared" : StoreFiles::GetErrorStr(cleared).c_str());
  }
  if (cleared != 0) return false;
  // Each file still at its name goes now; the notes stay until all did.
  bool finished = true;
  for (const CSorvaneDatabase::HoldingNote* note : notes) finished = FinishCutShortRemoval(dir, *note) && finished;
  return finished;
}

// A kill between a quarantine's record and its removal leaves the file at
// its name, frozen, with its record and copy whole. The quarantine had
// committed to taking it, so it goes now, under the note's holding folder;
// run again instead, the quarantine would record the frozen owner and mode
// as the file's own. False when it should be tried again next time.
bool sv_store::HoldingLeftovers::FinishCutShortRemoval(const oru::CFsHandle& dir,
                                                       const CSorvaneDatabase::HoldingNote& note) {
  oru::CLogMessage* log = oru::CLogMessage::GetInstance();
  oru::IFileSystem& fs = oru::FileSystem();
  oru::CFsHandle file;
  const int opened = fs.OpenFileAt(dir, note.name, oru::IFileSystem::Access::Quarantine, file);
  if (opened != 0) return fs.IsMissing(opened) || opened == fs.NotAFileCode();
  oru::FsInfo info;
  if (fs.InfoOf(file, info) != 0) return false;
  // Only the noted file, with what was checked in it: anything else at the
  // name is someone's since.
  if (static_cast<std::int64_t>(info.device) != note.device || static_cast<std::int64_t>(info.inode) != note.inode ||
      !IsWholeQuarantine(file, note)) {
    return true;
  }
  oru::FsRemoval removal;
  removal.holdName = note.hold;
  const int removed = fs.RemoveOpenedFile(dir, note.name, file, info, &removal);
  log->log(removed == 0 ? oru::OruLogInfo : oru::OruLogError, kLogSource, sv_store::kLineHeldFileStillAtPath,
           "quara file :%s on record and still at its path: %s", note.srcpath.c_str(),
           removed == 0 ? "taken" : StoreFiles::GetErrorStr(removed).c_str());
  return removed == 0;
}

bool sv_store::HoldingLeftovers::IsWholeQuarantine(const oru::CFsHandle& held,
                                                   const CSorvaneDatabase::HoldingNote& note) {
  // The held file is what was checked, and its record and copy stand for it.
  std::string digest;
  if (sv_files::HashOpened(held, digest) != 0 || oru::CAlgorithmUtil::toHex(digest) != note.checksum) return false;
  std::int64_t rowid = 0;
  int kind = 0;
  if (!m_store.EnsureDbOpen() || !m_store.db.GetRowidAndTypeByPathMd5(note.srcpath, note.checksum, rowid, kind) ||
      rowid == 0) {
    return false;
  }
  std::string quarFile, permission;
  if (m_store.db.FindQuaraFileByRowid(rowid, quarFile, permission) != CSorvaneDatabase::Answer::kYes ||
      quarFile != note.quar_file || !StoreContext::IsPlainStoredName(quarFile)) {
    return false;
  }
  oru::CFsHandle storeDir;
  const std::string dir = m_store.StoreDirOf(KindOfRecord(kind));
  return !dir.empty() && oru::FileSystem().OpenDirectory(dir, oru::FsLinks::FollowTrusted, nullptr, storeDir) == 0 &&
         m_quarantiner.StoredCopyDecodesTo(storeDir, quarFile, note.checksum);
}

bool sv_store::HoldingLeftovers::ClearFreezeLeftover(const oru::CFsHandle& dir,
                                                     const CSorvaneDatabase::HoldingNote& note) {
  oru::CLogMessage* log = oru::CLogMessage::GetInstance();
  oru::IFileSystem& fs = oru::FileSystem();
  // The record and the end of the note are one commit, so a record of what
  // was checked is another quarantine's, whose file is not this one's to
  // give back; an answer that cannot be read waits for the next time.
  std::int64_t rowid = 0;
  int kind = 0;
  const CSorvaneDatabase::Answer recorded =
      m_store.db.FindRowidAndTypeByPathMd5(note.srcpath, note.checksum, rowid, kind);
  if (recorded == CSorvaneDatabase::Answer::kUnknown) return false;
  if (recorded == CSorvaneDatabase::Answer::kYes) {
    log->log(oru::OruLogInfo, kLogSource, sv_store::kLineFrozenOnRecord, "frozen file %s is on record, left as it is",
             note.srcpath.c_str());
    return true;
  }
  oru::CFsHandle file;
  const int opened = fs.OpenFileAt(dir, note.name, oru::IFileSystem::Access::Quarantine, file);
  if (opened != 0) {
    // Nothing there, or no regular file: nothing of the freeze is left.
    if (fs.IsMissing(opened) || opened == fs.NotAFileCode()) return true;
    log->log(oru::OruLogError, kLogSource, sv_store::kLineFrozenNotOpened, "frozen file %s cannot be opened: %s",
             note.srcpath.c_str(), StoreFiles::GetErrorStr(opened).c_str());
    return false;
  }
  oru::FsInfo info;
  if (fs.InfoOf(file, info) != 0) return false;
  // Only the noted file, still as the freeze left it: owner the agent and
  // no mode bits. Anything else is someone's since, and stays as it is.
  const bool noted =
      static_cast<std::int64_t>(info.device) == note.device && static_cast<std::int64_t>(info.inode) == note.inode;
  if (!noted || !info.trustedOwner || (info.mode & 07777u) != 0) {
    log->log(oru::OruLogWarning, kLogSource, sv_store::kLineFrozenChanged,
             "frozen file %s is no longer as the quarantine left it, left as it is", note.srcpath.c_str());
    return true;
  }
  CFilePermission permission;
  if (!permission.RecoverFilePermission(file, note.permission)) {
    log->log(oru::OruLogError, kLogSource, sv_store::kLineFrozenNotThawed,
             "frozen file %s: owner and mode not given back: %s", note.srcpath.c_str(),
             StoreFiles::GetErrorStr(permission.GetError()).c_str());
    return false;
  }
  log->log(oru::OruLogInfo, kLogSource, sv_store::kLineFrozenThawed, "frozen file %s: owner and mode given back",
           note.srcpath.c_str());
  return true;
}

namespace {

// One level of a restore's holding folder, opened: the folders in it (each
// opened and checked to be what its name names) and its staging files.
struct HeldLevel {
  oru::CFsHandle dir;
  std::vector<std::string> staging;
  std::vector<std::pair<std::string, HeldLevel>> folders;
};

// Reads what `level.dir` holds; false when anything in it is not a
// folder or a staging file, or cannot be read.
bool ReadHeldLevel(HeldLevel& level, int depth) {
  oru::IFileSystem& fs = oru::FileSystem();
  std::vector<std::string> names;
  if (depth > 4096 || fs.ListDir(level.dir, names) != 0) return false;
  for (const std::string& name : names) {
    oru::FsInfo info;
    if (fs.InfoAt(level.dir, name, info) != 0) return false;
    if (info.kind == oru::FsInfo::File && info.trustedOwner && info.links == 1 &&
        name.size() == sv_store::StagingFile::kNameLength && name[0] == '~') {
      level.staging.push_back(name);
      continue;
    }
    if (info.kind != oru::FsInfo::Directory) return false;
    HeldLevel sub;
    oru::FsInfo opened;
    if (fs.OpenDirectoryAt(level.dir, name, sub.dir) != 0 || fs.InfoOf(sub.dir, opened) != 0 ||
        !opened.SameFileAs(info) || !ReadHeldLevel(sub, depth + 1)) {
      return false;
    }
    level.folders.emplace_back(name, std::move(sub));
  }
  return true;
}

// Removes what ReadHeldLevel found, the deepest first; each removal
// checks that its name still names what was read.
int RemoveHeldLevel(HeldLevel& level) {
  oru::IFileSystem& fs = oru::FileSystem();
  for (auto& folder : level.folders) {
    if (const int err = RemoveHeldLevel(folder.second)) return err;
    if (const int err = fs.RemoveFolderAt(level.dir, folder.first, folder.second.dir)) return err;
  }
  for (const std::string& name : level.staging) {
    oru::CFsHandle held;
    oru::FsInfo before, opened;
    // A restore that still runs holds its staging file locked.
    if (fs.InfoAt(level.dir, name, before) != 0) return fs.ChangedCode();
    if (const int err = fs.OpenFileAt(level.dir, name, oru::IFileSystem::Access::Read, held)) return err;
    if (fs.LockExclusive(held, false) != 0 || fs.InfoOf(held, opened) != 0 || !opened.SameFileAs(before)) {
      return fs.ChangedCode();
    }
    if (const int err = fs.RemoveAt(level.dir, name)) return err;
  }
  return 0;
}

}  // namespace

bool sv_store::HoldingLeftovers::ClearRestoreHolding(const oru::CFsHandle& dir,
                                                     const CSorvaneDatabase::HoldingNote& note) {
  oru::CLogMessage* log = oru::CLogMessage::GetInstance();
  oru::IFileSystem& fs = oru::FileSystem();
  const std::string where = oru::JoinPath(note.parent, note.hold);
  oru::FsUser user;
  if (!sv_store::UserFromNote(note.permission, user)) {
    log->log(oru::OruLogError, kLogSource, sv_store::kLineRestoreHoldingUserUnknown,
             "restore holding folder %s: its user %s is not known, left", where.c_str(), note.permission.c_str());
    return true;
  }
  oru::FsInfo there;
  if (fs.InfoAt(dir, note.hold, there) != 0) return false;
  if (there.kind == oru::FsInfo::None) return true;
  HeldLevel top;
  oru::FsInfo opened;
  const bool ours = there.kind == oru::FsInfo::Directory && fs.OpenDirectoryAt(dir, note.hold, top.dir) == 0 &&
                    fs.InfoOf(top.dir, opened) == 0 && opened.SameFileAs(there) &&
                    static_cast<std::int64_t>(opened.device) == note.device &&
                    static_cast<std::int64_t>(opened.inode) == note.inode && ReadHeldLevel(top, 0);
  if (!ours) {
    log->log(oru::OruLogWarning, kLogSource, sv_store::kLineRestoreHoldingChanged,
             "restore holding folder %s is not as the restore left it, left as it is", where.c_str());
    return true;
  }
  // What the restore made there, it made as that user: it goes the same way.
  int removed = user.agent ? 0 : fs.ActAs(user);
  if (removed == 0) {
    removed = RemoveHeldLevel(top);
    if (removed == 0) removed = fs.RemoveFolderAt(dir, note.hold, top.dir);
    if (!user.agent) fs.ActAs(oru::FsUser::Agent());
  }
  log->log(removed == 0 ? oru::OruLogInfo : oru::OruLogWarning, kLogSource, sv_store::kLineRestoreHoldingCleared,
           "restore holding folder %s for %s: %s", where.c_str(), note.srcpath.c_str(),
           removed == 0 ? "removed" : ("left: " + StoreFiles::GetErrorStr(removed)).c_str());
  // A removal that failed is tried again next time.
  return removed == 0;
}
