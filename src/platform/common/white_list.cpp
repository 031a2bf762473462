#include "platform/common/white_list.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/common/white_list_file.h"
#include "platform/oru/agent_layout.h"
#include "platform/oru/file_com.h"
#include "platform/oru/file_info.h"
#include "platform/oru/file_system.h"
#include "platform/oru/file_util.h"
#include "platform/oru/log_message.h"
#include "rapidjson/document.h"
#include "rapidjson/prettywriter.h"
#include "rapidjson/stringbuffer.h"

template class CSingleton<CWhiteList>;

namespace {

using EntryMap = std::map<std::string, std::string>;

const int kListVersion = 1;
// Far beyond any real list; keeps a damaged file from exhausting memory.
const std::int64_t kMaxListBytes = 64 * 1024 * 1024;
// Owner read and write only (0600 on Linux; writable on Windows).
const std::uint32_t kListPermissions = 0x6600;

// One lock for the one instance: the list is shared by the module's threads.
std::mutex g_listMutex;

// The instance exists as long as the library is loaded.
struct WhiteListRegistrar {
  WhiteListRegistrar() { CSingleton<CWhiteList>::NewInstance(); }
  ~WhiteListRegistrar() { CSingleton<CWhiteList>::RemoveInstance(); }
  WhiteListRegistrar(const WhiteListRegistrar&) = delete;
  WhiteListRegistrar& operator=(const WhiteListRegistrar&) = delete;
};
WhiteListRegistrar g_registrar;

void SetErr(int* err, int code) {
  if (err != nullptr) *err = code;
}

// Computed on every call: hosts and tests move the program's directory.
oru::CAgentLayout Layout() { return oru::CAgentLayout::OfCurrentProgram(); }

bool ReadWholeFile(const std::string& path, std::string& bytes, int& sysError) {
  oru::CFileCom file(path);
  if (!file.open(oru::FileComReadOnly)) {
    sysError = file.getError();
    return false;
  }
  const std::int64_t size = file.size();
  if (size < 0 || size > kMaxListBytes) {
    sysError = file.getError();
    return false;
  }
  bytes.assign(static_cast<std::size_t>(size), '\0');
  std::uint32_t done = 0;
  if (size > 0 && !file.read(&bytes[0], static_cast<std::uint32_t>(size), done)) {
    sysError = file.getError();
    return false;
  }
  return true;
}

std::string StringOf(const rapidjson::Value& v) {
  return std::string(v.GetString(), v.GetStringLength());
}

// {"version":1,"entries":[{"path":"...","md5":"..."},...]}. Anything else,
// a newer version included, is not a list this code may rewrite.
bool ParseList(const std::string& bytes, EntryMap& entries) {
  rapidjson::Document doc;
  // No encoding check: paths are system code page bytes, not UTF-8.
  doc.Parse<rapidjson::kParseNoFlags>(bytes.data(), bytes.size());
  if (doc.HasParseError() || !doc.IsObject()) return false;
  const auto version = doc.FindMember("version");
  if (version == doc.MemberEnd() || !version->value.IsInt() ||
      version->value.GetInt() != kListVersion) {
    return false;
  }
  const auto list = doc.FindMember("entries");
  if (list == doc.MemberEnd() || !list->value.IsArray()) return false;

  EntryMap parsed;
  for (const rapidjson::Value& entry : list->value.GetArray()) {
    if (!entry.IsObject()) return false;
    const auto path = entry.FindMember("path");
    const auto md5 = entry.FindMember("md5");
    if (path == entry.MemberEnd() || !path->value.IsString() ||
        path->value.GetStringLength() == 0 || md5 == entry.MemberEnd() ||
        !md5->value.IsString()) {
      return false;
    }
    parsed[StringOf(path->value)] = StringOf(md5->value);
  }
  entries.swap(parsed);
  return true;
}

// What FormatList writes per entry besides the path and the checksum.
const std::size_t kEntryOverhead = 48;

std::string FormatList(const EntryMap& entries) {
  // Sized for the whole text up front: a list of thousands of paths would
  // otherwise be copied over and over as the buffer grows.
  std::size_t estimate = 64;
  for (const auto& entry : entries) estimate += entry.first.size() + entry.second.size() + kEntryOverhead;
  rapidjson::StringBuffer buffer(nullptr, estimate);
  // Bytes of 0x80 and above are copied as they are; quotes, backslashes and
  // control characters are escaped.
  rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
  writer.SetIndent(' ', 2);
  writer.StartObject();
  writer.Key("version");
  writer.Int(kListVersion);
  writer.Key("entries");
  writer.StartArray();
  for (const auto& entry : entries) {
    writer.StartObject();
    writer.Key("path");
    writer.String(entry.first.data(), static_cast<rapidjson::SizeType>(entry.first.size()));
    writer.Key("md5");
    writer.String(entry.second.data(), static_cast<rapidjson::SizeType>(entry.second.size()));
    writer.EndObject();
  }
  writer.EndArray();
  writer.EndObject();
  buffer.Put('\n');
  return std::string(buffer.GetString(), buffer.GetSize());
}

// Writes the whole text to a new file `name` in `dir`, created exclusively
// (never through a link, only for the agent), and forces it onto the disk:
// unlike the store's WriteNewFile, whose partly written file stays, the
// list's file is whole or gone.
bool WriteListFile(const oru::CFsHandle& dir, const std::string& name, const std::string& text, int& sysError) {
  oru::IFileSystem& fs = oru::FileSystem();
  // A file left by an earlier attempt must go first.
  oru::FsInfo left;
  if (fs.InfoAt(dir, name, left) == 0 && left.kind != oru::FsInfo::None) {
    if ((sysError = fs.RemoveAt(dir, name)) != 0) return false;
  }
  oru::CFsHandle file;
  sysError = fs.CreateFileAt(dir, name, file);
  if (sysError == 0) sysError = fs.SetPermissionWord(file, kListPermissions);
  if (sysError == 0) sysError = fs.Write(file, text.data(), static_cast<std::uint32_t>(text.size()));
  if (sysError == 0) sysError = fs.Sync(file);
  if (sysError == 0) return true;
  if (file.valid()) {
    file.reset();
    fs.RemoveAt(dir, name);
  }
  return false;
}

void LogFailure(const char* what, const std::string& path, int sysError) {
  oru::CLogMessage::GetInstance()->log(oru::OruLogError, __FILE__, __LINE__,
                                       "white list: %s %s (error %d)", what, path.c_str(),
                                       sysError);
}

// How one entry was before a change, to put it back when the change cannot
// be stored.
struct PriorEntry {
  std::string path;
  bool listed;
  std::string md5;
};
using Undo = std::vector<PriorEntry>;

// Lists `path` with `md5`, or drops it when `md5` is null; true when that
// changed the entries.
bool SetEntry(EntryMap& entries, const std::string& path, const std::string* md5, Undo& undo) {
  const auto found = entries.find(path);
  if (md5 == nullptr) {
    if (found == entries.end()) return false;
    undo.push_back(PriorEntry{path, true, found->second});
    entries.erase(found);
    return true;
  }
  if (found != entries.end()) {
    if (found->second == *md5) return false;
    undo.push_back(PriorEntry{path, true, found->second});
    found->second = *md5;
    return true;
  }
  undo.push_back(PriorEntry{path, false, std::string()});
  entries.emplace(path, *md5);
  return true;
}

void PutBack(EntryMap& entries, const Undo& undo) {
  for (auto prior = undo.rbegin(); prior != undo.rend(); ++prior) {
    if (prior->listed) {
      entries[prior->path] = prior->md5;
    } else {
      entries.erase(prior->path);
    }
  }
}

// The course of every change: the list is loaded under the lock (another
// process may have changed it), `edit` changes `entries` in place, noting
// what it changed in the undo, and the change stays only once `store` has
// made it durable; otherwise the entries are put back. (Editing in place
// rather than a copy keeps a change of a long list from copying it.) `edit`
// changes nothing when there is nothing to store: the change is then
// already there, or refused with the code it set.
template <typename LoadFn, typename EditFn, typename StoreFn>
bool ChangeList(int* err, EntryMap& entries, LoadFn load, EditFn edit, StoreFn store) {
  std::lock_guard<std::mutex> lock(g_listMutex);
  // Another process may change the list too: the file is locked from the
  // read to the write.
  const sv_common::FileLock fileLock(Layout().WhiteListLockFile());
  int code = emWhiteListOk;
  bool done = load(code);
  if (done) {
    Undo undo;
    edit(entries, undo, code);
    if (!undo.empty()) {
      done = store(entries, code);
      if (!done) PutBack(entries, undo);
    } else {
      done = code == emWhiteListOk;
    }
  }
  if (!done) SetErr(err, code);
  return done;
}

}  // namespace

CWhiteList::CWhiteList() : m_nLoadedSize(-1), m_nLoadedTime(0) {}

CWhiteList::~CWhiteList() {}

std::string CWhiteList::ListFilePath() { return Layout().WhiteListFile(); }

bool CWhiteList::Load(int& err) {
  const std::string path = ListFilePath();
  sv_common::FileStamp stamp;
  int sysError = 0;
  if (!sv_common::GetFileStamp(path, stamp, sysError)) {
    LogFailure("cannot examine", path, sysError);
    m_strLoadedFrom.clear();
    err = emWhiteListReadFailed;
    return false;
  }
  if (!stamp.exists) {
    m_mapEntries.clear();
    m_strLoadedFrom = path;
    m_nLoadedSize = -1;
    m_nLoadedTime = 0;
    return true;
  }
  if (path == m_strLoadedFrom && stamp.size == m_nLoadedSize && stamp.modified == m_nLoadedTime) {
    return true;
  }

  // A list that cannot be read is never taken for an empty one: the next
  // store would then wipe it.
  std::string bytes;
  EntryMap entries;
  if (!ReadWholeFile(path, bytes, sysError)) {
    LogFailure("cannot read", path, sysError);
    m_strLoadedFrom.clear();
    err = emWhiteListReadFailed;
    return false;
  }
  if (!ParseList(bytes, entries)) {
    LogFailure("not a valid list:", path, 0);
    m_strLoadedFrom.clear();
    err = emWhiteListReadFailed;
    return false;
  }
  m_mapEntries.swap(entries);
  m_strLoadedFrom = path;
  m_nLoadedSize = stamp.size;
  m_nLoadedTime = stamp.modified;
  return true;
}

bool CWhiteList::Store(const std::map<std::string, std::string>& entries, int& err) {
  oru::IFileSystem& fs = oru::FileSystem();
  const oru::CAgentLayout layout = Layout();
  const std::string dirPath = layout.StoreRoot();
  const std::string path = layout.WhiteListFile();
  // Both are written and renamed relative to the folder's handle.
  const std::string fileName = oru::CFileInfo(path).fileName();
  const std::string tmpName = oru::CFileInfo(layout.WhiteListTempFile()).fileName();
  int sysError = 0;

  // The directory belongs to the installation; a missing one is not made here.
  oru::CFsHandle dir;
  if ((sysError = fs.OpenDirectory(dirPath, oru::FsLinks::FollowTrusted, nullptr, dir)) != 0) {
    LogFailure("no directory for", path, sysError);
    err = emWhiteListWriteFailed;
    return false;
  }
  if (!WriteListFile(dir, tmpName, FormatList(entries), sysError)) {
    LogFailure("cannot write", oru::JoinPath(dir.path(), tmpName), sysError);
    err = emWhiteListWriteFailed;
    return false;
  }
  sysError = fs.RenameAt(dir, tmpName, dir, fileName);
  const bool renamed = sysError == 0;
  if (renamed) sysError = fs.Sync(dir);
  if (sysError == 0) {
    sv_common::FileStamp stamp;
    int ignored = 0;
    if (sv_common::GetFileStamp(path, stamp, ignored) && stamp.exists) {
      m_strLoadedFrom = path;
      m_nLoadedSize = stamp.size;
      m_nLoadedTime = stamp.modified;
    } else {
      m_strLoadedFrom.clear();  // read it again next time
    }
    return true;
  }
  LogFailure("cannot replace", path, sysError);
  if (!renamed) fs.RemoveAt(dir, tmpName);
  // The old file may or may not have been replaced (the directory could not
  // be synced): read it again next time.
  m_strLoadedFrom.clear();
  err = emWhiteListWriteFailed;
  return false;
}

bool CWhiteList::AddPath(const std::string& path, const std::string& md5, int* err) {
  if (path.empty()) {
    SetErr(err, emWhiteListEmptyPath);
    return false;
  }
  return ChangeList(
      err, m_mapEntries, [this](int& code) { return Load(code); },
      [&](EntryMap& entries, Undo& undo, int&) { SetEntry(entries, path, &md5, undo); },
      [this](const EntryMap& entries, int& code) { return Store(entries, code); });
}

bool CWhiteList::RemovePath(const std::string& path, int* err) {
  if (path.empty()) {
    SetErr(err, emWhiteListEmptyPath);
    return false;
  }
  return ChangeList(
      err, m_mapEntries, [this](int& code) { return Load(code); },
      [&](EntryMap& entries, Undo& undo, int& code) {
        if (!SetEntry(entries, path, nullptr, undo)) code = emWhiteListNotListed;
      },
      [this](const EntryMap& entries, int& code) { return Store(entries, code); });
}

bool CWhiteList::ChangePaths(const std::map<std::string, std::string>& listed,
                             const std::vector<std::string>& dropped, int* err) {
  const bool emptyPath = listed.count(std::string()) != 0 ||
                         std::find(dropped.begin(), dropped.end(), std::string()) != dropped.end();
  if (emptyPath) {
    SetErr(err, emWhiteListEmptyPath);
    return false;
  }
  if (listed.empty() && dropped.empty()) return true;
  return ChangeList(
      err, m_mapEntries, [this](int& code) { return Load(code); },
      [&](EntryMap& entries, Undo& undo, int&) {
        for (const auto& entry : listed) SetEntry(entries, entry.first, &entry.second, undo);
        for (const std::string& path : dropped) SetEntry(entries, path, nullptr, undo);
      },
      [this](const EntryMap& entries, int& code) { return Store(entries, code); });
}

bool CWhiteList::IsPathInWhiteList(const std::string& path, const std::string& md5) {
  std::lock_guard<std::mutex> lock(g_listMutex);
  int code = emWhiteListOk;
  if (!Load(code)) return false;
  const auto found = m_mapEntries.find(path);
  if (found == m_mapEntries.end()) return false;
  return md5.empty() || found->second == md5;
}

bool CWhiteList::GetWhitePathMd5(const std::string& path, std::string& md5) {
  std::lock_guard<std::mutex> lock(g_listMutex);
  int code = emWhiteListOk;
  if (!Load(code)) return false;
  const auto found = m_mapEntries.find(path);
  if (found == m_mapEntries.end()) return false;
  md5 = found->second;
  return true;
}
