/*
 * Answers look-ups and makes changes on the path list through one database store, m_pStore. Each
 * operation that reaches the store takes g_listMutex, attaches to the current layout's database,
 * then reads or applies. A store failure detaches, so that the next call starts from a new
 * connection. Public methods reject empty paths before a change and turn the internal code into a
 * bool.
 */
#include "platform/common/white_list.h"

#include <algorithm>
#include <mutex>

#include "platform/common/white_list_db.h"
#include "platform/oru/agent_layout.h"

template class CSingleton<CWhiteList>;

namespace {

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

// Leaves err untouched on success, so a caller may read it only after false.
bool Done(int code, int* err) {
  if (code == emWhiteListOk) return true;
  if (err != nullptr) *err = code;
  return false;
}

// Computed on every call: hosts and tests move the program's directory.
oru::CAgentLayout Layout() { return oru::CAgentLayout::OfCurrentProgram(); }

}  // namespace

CWhiteList::CWhiteList() : m_pStore(new sv_common::WhiteListDb()) {}

CWhiteList::~CWhiteList() {}

std::string CWhiteList::ListFilePath() { return Layout().WhiteListDatabase(); }

int CWhiteList::Change(const std::map<std::string, std::string>& listed, const std::vector<std::string>& dropped,
                       bool mustBeListed) {
  std::lock_guard<std::mutex> lock(g_listMutex);
  int code = m_pStore->Attach(Layout(), true);
  // Only what differs is written; a change that is already there costs a
  // few look-ups and no commit.
  std::vector<std::string> paths = dropped;
  for (const auto& entry : listed) paths.push_back(entry.first);
  sv_common::WhiteListEntries now;
  if (code == emWhiteListOk) code = m_pStore->FindAll(paths, now);
  sv_common::WhiteListEntries listing;
  std::vector<std::string> dropping;
  for (auto entry = listed.begin(); code == emWhiteListOk && entry != listed.end(); ++entry) {
    const auto found = now.find(entry->first);
    // If a is listed with checksum 1 and the request is a with 1 and b with 2, only b is written.
    if (found == now.end() || found->second != entry->second) listing.insert(*entry);
  }
  for (auto path = dropped.begin(); code == emWhiteListOk && path != dropped.end(); ++path) {
    const bool found = now.count(*path) != 0;
    if (found) dropping.push_back(*path);
    // Ends the loop with an error code, which also skips Apply, so nothing is written.
    if (!found && mustBeListed) code = emWhiteListNotListed;
  }
  if (code == emWhiteListOk && !(listing.empty() && dropping.empty())) code = m_pStore->Apply(listing, dropping);
  // A failed step may leave the connection in any state: the next call
  // opens the list afresh.
  if (code != emWhiteListOk && code != emWhiteListNotListed) m_pStore->Detach();
  return code;
}

bool CWhiteList::Look(const std::string& path, bool& listed, std::string& md5) {
  std::lock_guard<std::mutex> lock(g_listMutex);
  // With false, a list that does not exist yet is not created: when the old list file is absent
  // too, attaching succeeds and the path comes out as not listed.
  int code = m_pStore->Attach(Layout(), false);
  if (code == emWhiteListOk) code = m_pStore->Find(path, listed, md5);
  if (code != emWhiteListOk) m_pStore->Detach();
  // A list that could not be read lists nothing.
  return code == emWhiteListOk;
}

bool CWhiteList::AddPath(const std::string& path, const std::string& md5, int* err) {
  if (path.empty()) return Done(emWhiteListEmptyPath, err);
  return Done(Change({{path, md5}}, {}, false), err);
}

bool CWhiteList::RemovePath(const std::string& path, int* err) {
  if (path.empty()) return Done(emWhiteListEmptyPath, err);
  return Done(Change({}, {path}, true), err);
}

bool CWhiteList::ChangePaths(const std::map<std::string, std::string>& listed, const std::vector<std::string>& dropped,
                             int* err) {
  // One empty path refuses the whole change, before the store is touched.
  const bool emptyPath =
      listed.count(std::string()) != 0 || std::find(dropped.begin(), dropped.end(), std::string()) != dropped.end();
  if (emptyPath) return Done(emWhiteListEmptyPath, err);
  if (listed.empty() && dropped.empty()) return true;
  return Done(Change(listed, dropped, false), err);
}

bool CWhiteList::IsPathInWhiteList(const std::string& path, const std::string& md5) {
  bool listed = false;
  std::string found;
  if (!Look(path, listed, found) || !listed) return false;
  // An empty md5 asks only whether the path is listed; otherwise the checksum must match exactly.
  return md5.empty() || found == md5;
}

bool CWhiteList::GetWhitePathsMd5(const std::vector<std::string>& paths, std::map<std::string, std::string>& md5s) {
  std::lock_guard<std::mutex> lock(g_listMutex);
  int code = m_pStore->Attach(Layout(), false);
  // Paths that are not listed are simply missing from md5s, and the call still returns true.
  if (code == emWhiteListOk) code = m_pStore->FindAll(paths, md5s);
  if (code != emWhiteListOk) m_pStore->Detach();
  return code == emWhiteListOk;
}

bool CWhiteList::GetWhitePathMd5(const std::string& path, std::string& md5) {
  bool listed = false;
  std::string found;
  if (!Look(path, listed, found) || !listed) return false;
  // Assigned only for a listed path, so the caller's value survives a false result.
  md5 = found;
  return true;
}
