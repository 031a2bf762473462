// The folders that a run of files is reached through, each opened once by
// the walk and held: the files of one folder are then opened relative to
// that handle, and the folder's name is never looked up a second time. A
// folder renamed or replaced (by a link, say) after its walk does not move
// what the run works on: its later files are still looked up in the folder
// the walk opened, or not found there.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/oru/file_system.h"

namespace sv_files {

class HeldFolders {
 public:
  HeldFolders() = default;
  HeldFolders(const HeldFolders&) = delete;
  HeldFolders& operator=(const HeldFolders&) = delete;

  // The folder at the absolute `path`, walked as OpenDirectory walks with
  // `links`, or the one an earlier walk of the same path and policy opened.
  // `dir` is a view of the held handle, valid until Clear() or the end of
  // this object; a walk that fails holds nothing.
  int Open(const std::string& path, oru::FsLinks links, oru::CFsHandle& dir);
  // Lets every held folder go; the views handed out must be gone.
  void Clear() { m_folders.clear(); }

 private:
  struct Held {
    std::string path;
    oru::FsLinks links;
    oru::CFsHandle dir;
  };
  std::vector<Held> m_folders;
};

}  // namespace sv_files
