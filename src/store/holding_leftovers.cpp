// What a removal killed half way leaves: the holding folder beside the
// quarantined file, with the file in it. Its note says what it holds; the
// file goes when it is the quarantined file whose record and copy are
// whole, and goes back with its own owner and mode otherwise.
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
      if (fs.IsMissing(opened)) m_quaraDb.DropHoldingNote(note.parent, note.hold);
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
