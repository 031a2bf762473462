/*
 * Looks a folder up by path and link policy, opens it when it is not yet held, and hands out a
 * borrowed handle.
 */
#include "files/held_folders.h"

namespace sv_files {

int HeldFolders::Open(const std::string& path, oru::FsLinks links, oru::CFsHandle& dir) {
  dir.reset();
  // The newest first: a run goes folder by folder.
  for (auto it = m_folders.rbegin(); it != m_folders.rend(); ++it) {
    if (it->links == links && it->path == path) {
      dir = oru::CFsHandle::Borrowed(it->dir.native(), it->dir.path());
      return 0;
    }
  }
  oru::CFsHandle opened;
  if (const int err = oru::FileSystem().OpenDirectory(path, links, nullptr, opened)) return err;
  m_folders.push_back({path, links, std::move(opened)});
  // `opened` was moved from, so the view is taken from the stored element.
  const oru::CFsHandle& held = m_folders.back().dir;
  dir = oru::CFsHandle::Borrowed(held.native(), held.path());
  return 0;
}

}  // namespace sv_files
