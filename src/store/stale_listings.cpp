// A restore lists its path in the white list just before its file goes
// back. Killed in between, it leaves the path listed while the file is
// still in quarantine: the same file planted there again would be allowed.
// Such entries, and the staging files the restore left beside the path,
// are taken away here.
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "files/opened_path.h"
#include "platform/common/white_list.h"
#include "platform/oru/algorithm_util.h"
#include "platform/oru/log_message.h"
#include "platform/oru/string_util.h"
#include "store/live_marker.h"
#include "store/log_lines.h"
#include "store/staging_file.h"
#include "store/stale_listings.h"

namespace {

const char kLogSource[] = "SorvanePrivate";

// Every record there is: the window reaches back before 1970.
constexpr int kEveryRecord = 0x7fffffff;

}  // namespace

sv_store::StaleListings::FileBack sv_store::StaleListings::IsFileBack(const std::string& path,
                                                                      const std::string& checksum) {
  oru::IFileSystem& fs = oru::FileSystem();
  sv_files::OpenedFile present;
  // A restore writes only through folders reached by trusted links and
  // puts a regular file at the name: anything else is not its file.
  const int err = sv_files::OpenFileOf(path, oru::FsLinks::FollowTrusted, oru::IFileSystem::Access::Read, present);
  if (fs.IsMissing(err) || err == fs.NotAFileCode() || err == fs.UntrustedLinkCode()) return FileBack::kNo;
  if (err != 0) return FileBack::kUnknown;
  std::string digest;
  if (sv_files::HashOpened(present.file, digest) != 0) return FileBack::kUnknown;
  return oru::CStringUtil::stringEqual(oru::CAlgorithmUtil::toHex(digest), checksum, false) ? FileBack::kYes
                                                                                            : FileBack::kNo;
}

void sv_store::StaleListings::DropStaleRestoreListings(const std::list<QUARA_FILE_INFO>& records) {
  oru::CLogMessage* log = oru::CLogMessage::GetInstance();
  // Another process's restore between its listing and its rename looks
  // just like a killed one.
  if (!sv_store::AloneWithStore()) return;
  CWhiteList* whiteList = CSingleton<CWhiteList>::GetInstance();
  // Only an entry a restore of this store could have left: the path of a
  // record still in the store, listed with that record's checksum, and no
  // file of that checksum at the path. An entry with another checksum, or
  // for a path the store holds nothing of, is the operator's and stays;
  // a file that could not be read keeps its entry until the next look.
  std::vector<std::string> paths;
  for (const QUARA_FILE_INFO& record : records) paths.push_back(record.srcpath);
  std::map<std::string, std::string> listed;
  if (!whiteList->GetWhitePathsMd5(paths, listed) || listed.empty()) return;
  std::set<std::pair<std::string, std::string>> looked;
  std::vector<std::string> dropped;
  for (const QUARA_FILE_INFO& record : records) {
    if (!looked.insert({record.srcpath, record.checksum}).second) continue;
    const auto entry = listed.find(record.srcpath);
    if (entry == listed.end()) continue;
    if (!oru::CStringUtil::stringEqual(entry->second, record.checksum, false)) continue;
    if (IsFileBack(record.srcpath, record.checksum) != FileBack::kNo) continue;
    dropped.push_back(record.srcpath);
    sv_files::OpenedParent at;
    if (sv_files::OpenParentOf(record.srcpath, oru::FsLinks::FollowTrusted, nullptr, at) == 0) {
      sv_store::StagingFile::RemoveLeftovers(at.dir, at.name);
    }
  }
  if (dropped.empty()) return;
  int err = 0;
  const bool done = whiteList->ChangePaths({}, dropped, &err);
  for (const std::string& path : dropped) {
    if (done) {
      log->log(oru::OruLogWarning, kLogSource, sv_store::kLineStaleListingDropped,
               "white list: %s dropped, listed by a restore that did not finish; its file is still in quarantine",
               path.c_str());
    } else {
      log->log(oru::OruLogError, kLogSource, sv_store::kLineStaleListingKept,
               "white list: %s was listed by a restore that did not finish and cannot be dropped, err:%d", path.c_str(),
               err);
    }
  }
}

void sv_store::StaleListings::DropStaleRestoreListings() {
  std::list<QUARA_FILE_INFO> records;
  if (!m_store.db.GetQuaraRecordsAfterTime(kEveryRecord, records)) {
    oru::CLogMessage::GetInstance()->log(oru::OruLogWarning, kLogSource, sv_store::kLineStaleListingsUnread,
                                         "records cannot be read to check the white list, err:%d",
                                         m_store.db.GetError());
    return;
  }
  DropStaleRestoreListings(records);
}
