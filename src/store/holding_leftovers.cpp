// What a removal killed half way leaves: the holding folder beside the
// quarantined file, with the file in it. Its note says what it holds; the
// file goes when it is the quarantined file whose record and copy are
// whole, and goes back with its own owner and mode otherwise. A quarantine
// killed after its freeze and before its record leaves the file frozen at
// its name: its own owner and mode go back to it.
#include "files/opened_path.h"
#include "platform/common/file_permission.h"
#include "platform/oru/algorithm_util.h"
#include "platform/oru/log_message.h"
#include "store/sorvane_private.h"

namespace {
const char kLogSource[] = "SorvanePrivate";
}  // namespace

void CSorvanePrivate::ClearHoldingLeftovers() {
  oru::CLogMessage* log = oru::CLogMessage::GetInstance();
  oru::IFileSystem& fs = oru::FileSystem();
  std::vector<CSorvaneDatabase::HoldingNote> notes;
  if (!EnsureDbOpen() || !m_quaraDb.GetHoldingNotes(notes)) return;
  for (const CSorvaneDatabase::HoldingNote& note : notes) {
    oru::CFsHandle dir;
    const int opened = fs.OpenDirectory(note.parent, oru::FsLinks::FollowTrusted, nullptr, dir);
    if (opened != 0) {
      // A folder that is gone took the holding folder with it; one that
      // cannot be reached now is tried again next time.
      if (fs.IsMissing(opened)) {
        if (note.hold.empty()) {
          m_quaraDb.DropFreezeNote(note.parent, note.name, note.device, note.inode);
        } else {
          m_quaraDb.DropHoldingNote(note.parent, note.hold);
        }
      }
      continue;
    }
    if (note.hold.empty()) {
      if (ClearFreezeLeftover(dir, note)) m_quaraDb.DropFreezeNote(note.parent, note.name, note.device, note.inode);
      continue;
    }

    class Judge final : public oru::IFsHeldEntry {
     public:
      Judge(CSorvanePrivate& store, const CSorvaneDatabase::HoldingNote& n) : m_store(store), m_note(n) {}
      bool Discard(const oru::CFsHandle& held, const oru::FsInfo& info) override {
        return static_cast<std::int64_t>(info.device) == m_note.device &&
               static_cast<std::int64_t>(info.inode) == m_note.inode && m_store.IsWholeQuarantine(held, m_note);
      }
      void BeforePutBack(const oru::CFsHandle& held) override {
        CFilePermission().RecoverFilePermission(held, m_note.permission);
      }

     private:
      CSorvanePrivate& m_store;
      const CSorvaneDatabase::HoldingNote& m_note;
    } judge(*this, note);

    const int cleared = fs.ClearHoldingFolder(dir, note.hold, note.name, judge);
    log->log(cleared == 0 ? oru::OruLogInfo : oru::OruLogError, kLogSource, __LINE__,
             "holding folder %s in %s for %s: %s", note.hold.c_str(), note.parent.c_str(), note.srcpath.c_str(),
             cleared == 0 ? "cleared" : GetErrorStr(cleared).c_str());
    if (cleared == 0) m_quaraDb.DropHoldingNote(note.parent, note.hold);
  }
}

bool CSorvanePrivate::IsWholeQuarantine(const oru::CFsHandle& held, const CSorvaneDatabase::HoldingNote& note) {
  // The held file is what was checked, and its record and copy stand for it.
  std::string digest;
  if (sv_files::HashOpened(held, digest) != 0 || oru::CAlgorithmUtil::toHex(digest) != note.checksum) return false;
  std::int64_t rowid = 0;
  int kind = 0;
  if (!EnsureDbOpen() || !m_quaraDb.GetRowidAndTypeByPathMd5(note.srcpath, note.checksum, rowid, kind) ||
      rowid == 0) {
    return false;
  }
  std::string quarFile, permission;
  if (m_quaraDb.FindQuaraFileByRowid(rowid, quarFile, permission) != CSorvaneDatabase::Answer::kYes ||
      quarFile != note.quar_file || !IsPlainStoredName(quarFile)) {
    return false;
  }
  oru::CFsHandle storeDir;
  const std::string dir = StoreDirOf(kind);
  return !dir.empty() && oru::FileSystem().OpenDirectory(dir, oru::FsLinks::FollowTrusted, nullptr, storeDir) == 0 &&
         StoredCopyDecodesTo(storeDir, quarFile, note.checksum);
}

bool CSorvanePrivate::ClearFreezeLeftover(const oru::CFsHandle& dir, const CSorvaneDatabase::HoldingNote& note) {
  oru::CLogMessage* log = oru::CLogMessage::GetInstance();
  oru::IFileSystem& fs = oru::FileSystem();
  // The record and the end of the note are one commit, so a record of what
  // was checked is another quarantine's, whose file is not this one's to
  // give back; an answer that cannot be read waits for the next time.
  std::int64_t rowid = 0;
  int kind = 0;
  const CSorvaneDatabase::Answer recorded =
      m_quaraDb.FindRowidAndTypeByPathMd5(note.srcpath, note.checksum, rowid, kind);
  if (recorded == CSorvaneDatabase::Answer::kUnknown) return false;
  if (recorded == CSorvaneDatabase::Answer::kYes) {
    log->log(oru::OruLogInfo, kLogSource, __LINE__, "frozen file %s is on record, left as it is",
             note.srcpath.c_str());
    return true;
  }
  oru::CFsHandle file;
  const int opened = fs.OpenFileAt(dir, note.name, oru::IFileSystem::Access::Quarantine, file);
  if (opened != 0) {
    // Nothing there, or no regular file: nothing of the freeze is left.
    if (fs.IsMissing(opened) || opened == fs.NotAFileCode()) return true;
    log->log(oru::OruLogError, kLogSource, __LINE__, "frozen file %s cannot be opened: %s", note.srcpath.c_str(),
             GetErrorStr(opened).c_str());
    return false;
  }
  oru::FsInfo info;
  if (fs.InfoOf(file, info) != 0) return false;
  // Only the noted file, still as the freeze left it: owner the agent and
  // no mode bits. Anything else is someone's since, and stays as it is.
  const bool noted = static_cast<std::int64_t>(info.device) == note.device &&
                     static_cast<std::int64_t>(info.inode) == note.inode;
  if (!noted || !info.trustedOwner || (info.mode & 07777u) != 0) {
    log->log(oru::OruLogWarning, kLogSource, __LINE__, "frozen file %s is no longer as the quarantine left it, left as it is",
             note.srcpath.c_str());
    return true;
  }
  CFilePermission permission;
  if (!permission.RecoverFilePermission(file, note.permission)) {
    log->log(oru::OruLogError, kLogSource, __LINE__, "frozen file %s: owner and mode not given back: %s",
             note.srcpath.c_str(), GetErrorStr(permission.GetError()).c_str());
    return false;
  }
  log->log(oru::OruLogInfo, kLogSource, __LINE__, "frozen file %s: owner and mode given back", note.srcpath.c_str());
  return true;
}
