// Closes the handles that other processes hold on a file that must be
// deleted. It walks the system handle table, duplicates every other
// process's handle into this process, keeps those that name the target
// file, and closes each kept handle inside its owner. One object serves one
// call of CloseFileHandles.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "platform/export.h"
#include "platform/winops/win_ops.h"

class SORVANE_API CFileHandleCloser {
 public:
  CFileHandleCloser();
  ~CFileHandleCloser();

  // Always true; nothing is reported.
  bool CloseFileHandles(const std::string& path);

 private:
  bool FindFileHandles(const std::string& path);
  bool DupProcessHandle(winops::Handle handle, std::uint32_t pid, winops::Handle& process, winops::Handle& duplicate);
  char GetHandleDriveLetter(winops::Handle handle);

  std::map<std::uint32_t, std::set<winops::Handle>> m_mapProcessHandles;

  friend class CFileHandleCloserProbe;
};
