// The white-list entries of restores about to put files back: every path
// listed with its checksum in one commit before any of the files goes back,
// and, for the restores that do not go through, the list put back as it
// was before them, again in one commit.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

class CWhiteList;

namespace sv_store {

class RestoreListing {
 public:
  struct Entry {
    std::string path;
    std::string checksum;
  };

  explicit RestoreListing(const std::vector<Entry>& entries);
  // Puts back what was not kept.
  ~RestoreListing();
  RestoreListing(const RestoreListing&) = delete;
  RestoreListing& operator=(const RestoreListing&) = delete;

  // The restore of entry `i` went through: its entry stays.
  void Keep(std::size_t i) { m_entries[i].settled = true; }
  // Puts back now, in one commit, what the entries not kept replaced.
  void Undo();

 private:
  struct Before {
    std::string path;
    bool listed = true;
    std::string md5;
    bool settled = false;
  };
  CWhiteList* m_list;
  std::vector<Before> m_entries;
};

}  // namespace sv_store
