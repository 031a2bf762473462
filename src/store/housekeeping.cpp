#include <ctime>
#include <vector>

#include "platform/oru/dir_com.h"
#include "platform/oru/file_system.h"
#include "platform/oru/file_info.h"
#include "platform/oru/file_util.h"
#include "platform/oru/time_util.h"
#include "platform/oru/tool_util.h"
#include "store/sorvane_private.h"

namespace {
const char kTimeFormat[] = "%Y-%m-%d %H:%M:%S";
}  // namespace

void CSorvanePrivate::RunHousekeeping() {
  ClearHoldingLeftovers();
  CleanupQuaraedFiles();
  CleanupQuaraedHexFiles();
  CleanupQuaraDatabase();
}

std::int64_t CSorvanePrivate::AgeLimit() {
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
void ForEachStoredFile(const std::string& dir, Visit visit) {
  oru::IFileSystem& fs = oru::FileSystem();
  oru::CFsHandle folder;
  std::vector<std::string> names;
  if (fs.OpenDirectory(dir, oru::FsLinks::FollowTrusted, nullptr, folder) != 0 || fs.ListDir(folder, names) != 0) {
    return;
  }
  for (const std::string& name : names) {
    oru::FsInfo info;
    if (fs.InfoAt(folder, name, info) == 0 && info.kind == oru::FsInfo::File) {
      const std::int64_t seconds = info.mtimeNs >= 0 ? info.mtimeNs / 1000000000
                                                     : -((-info.mtimeNs + 999999999) / 1000000000);
      visit(folder, name, seconds);
    }
    oru::CToolUtil::sleep(1);
  }
}

}  // namespace

// A copy goes only when the database has said for certain that no record
// names it any more: a failed delete or look-up (a damaged page, a lock, an
// I/O error) keeps it, and the next run tries again. A record without its
// copy cannot be restored; a copy without a record only costs space.

void CSorvanePrivate::CleanupQuaraedFiles() {
  if (!EnsureDbOpen()) return;
  const std::int64_t limit = AgeLimit();
  ForEachStoredFile(m_strQuaraDir, [&](const oru::CFsHandle& folder, const std::string& name, std::int64_t mtime) {
    if (mtime < limit && m_quaraDb.DeleteRecordByQuaraFile(name, 0)) oru::FileSystem().RemoveAt(folder, name);
  });
}

void CSorvanePrivate::CleanupQuaraedHexFiles() {
  if (!EnsureDbOpen()) return;
  ForEachStoredFile(m_strQuaraHexDir, [&](const oru::CFsHandle& folder, const std::string& name, std::int64_t) {
    if (m_quaraDb.QuaraFileInUse(name, 1) == CSorvaneDatabase::Answer::kNo) oru::FileSystem().RemoveAt(folder, name);
  });
}

void CSorvanePrivate::CleanupQuaraDatabase() {
  const std::string limit = oru::CTimeUtil(AgeLimit()).ToString(kTimeFormat);
  if (!EnsureDbOpen()) return;
  std::vector<std::int64_t> rowids;
  if (!m_quaraDb.GetRowidsBeforeTime(limit, rowids)) return;
  for (std::int64_t rowid : rowids) {
    std::string quarFile, permission;
    // A record whose name is not a plain store name stays, like one that
    // cannot be read. The record goes first; its kind 0 copy follows once
    // no kind 0 record names it.
    if (m_quaraDb.GetQuaraFileByRowid(rowid, quarFile, permission) &&
        (quarFile.empty() || IsPlainStoredName(quarFile)) && m_quaraDb.DeleteRecordByRowid(rowid) &&
        !quarFile.empty() && m_quaraDb.QuaraFileInUse(quarFile, 0) == CSorvaneDatabase::Answer::kNo) {
      oru::CFileUtil::RemoveFile(oru::CDirCom(m_strQuaraDir).absoluteFilePath(quarFile));
    }
    oru::CToolUtil::sleep(1);
  }
}
