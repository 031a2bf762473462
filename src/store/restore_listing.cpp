#include "store/restore_listing.h"

#include <map>
#include <string>
#include <vector>

#include "platform/common/white_list.h"

namespace sv_store {

RestoreListing::RestoreListing(const std::vector<Entry>& entries) : m_list(CSingleton<CWhiteList>::GetInstance()) {
  std::vector<std::string> paths;
  for (const Entry& e : entries) paths.push_back(e.path);
  std::map<std::string, std::string> was;
  m_list->GetWhitePathsMd5(paths, was);
  std::map<std::string, std::string> listed;
  for (const Entry& e : entries) {
    Before before;
    before.path = e.path;
    // Listed with another checksum counts as listed: a failed restore puts
    // the operator's entry back rather than dropping it.
    const auto found = was.find(e.path);
    before.listed = found != was.end();
    if (before.listed) before.md5 = found->second;
    m_entries.push_back(before);
    listed[e.path] = e.checksum;
  }
  // A list that cannot be written costs the entry, not the restore, as it
  // always has.
  m_list->ChangePaths(listed, {}, nullptr);
}

RestoreListing::~RestoreListing() { Undo(); }

void RestoreListing::Undo() {
  std::map<std::string, std::string> listed;
  std::vector<std::string> dropped;
  for (Before& b : m_entries) {
    if (b.settled) continue;
    b.settled = true;
    if (!b.listed) {
      dropped.push_back(b.path);
    } else if (!b.md5.empty()) {
      listed[b.path] = b.md5;
    }
  }
  m_list->ChangePaths(listed, dropped, nullptr);
}

}  // namespace sv_store
