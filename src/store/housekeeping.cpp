#include <ctime>
#include <vector>

#include "platform/oru/dir_com.h"
#include "platform/oru/enum_dir.h"
#include "platform/oru/file_info.h"
#include "platform/oru/file_util.h"
#include "platform/oru/time_util.h"
#include "platform/oru/tool_util.h"
#include "store/sorvane_private.h"

namespace {
const char kTimeFormat[] = "%Y-%m-%d %H:%M:%S";
}  // namespace

void CSorvanePrivate::RunHousekeeping() {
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

void CSorvanePrivate::CleanupQuaraedFiles() {
  if (!EnsureDbOpen()) return;
  const std::int64_t limit = AgeLimit();
  oru::CEnumDirSimple entries(m_strQuaraDir);
  for (std::string entry = entries.GetNext(); !entry.empty(); entry = entries.GetNext()) {
    oru::CFileInfo info(entry);
    if (info.isFile() && info.GetFileModifyTime().ToTime_t() < limit) {
      m_quaraDb.DeleteRecordByQuaraFile(info.fileName(), 0);
      oru::CFileUtil::RemoveFile(entry);
    }
    oru::CToolUtil::sleep(1);
  }
}

void CSorvanePrivate::CleanupQuaraedHexFiles() {
  if (!EnsureDbOpen()) return;
  oru::CEnumDirSimple entries(m_strQuaraHexDir);
  for (std::string entry = entries.GetNext(); !entry.empty(); entry = entries.GetNext()) {
    oru::CFileInfo info(entry);
    if (info.isFile() && !m_quaraDb.IsQuaraFileInDb(info.fileName(), 1)) oru::CFileUtil::RemoveFile(entry);
    oru::CToolUtil::sleep(1);
  }
}

void CSorvanePrivate::CleanupQuaraDatabase() {
  const std::string limit = oru::CTimeUtil(AgeLimit()).ToString(kTimeFormat);
  if (!EnsureDbOpen()) return;
  std::vector<std::int64_t> rowids;
  if (!m_quaraDb.GetRowidsBeforeTime(limit, rowids)) return;
  for (std::int64_t rowid : rowids) {
    std::string quarFile, permission;
    // A record whose name is not a plain store name stays, like one that
    // cannot be read.
    if (m_quaraDb.GetQuaraFileByRowid(rowid, quarFile, permission) &&
        (quarFile.empty() || IsPlainStoredName(quarFile))) {
      if (!quarFile.empty()) oru::CFileUtil::RemoveFile(oru::CDirCom(m_strQuaraDir).absoluteFilePath(quarFile));
      m_quaraDb.DeleteRecordByRowid(rowid);
    }
    oru::CToolUtil::sleep(1);
  }
}
