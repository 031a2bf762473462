// A position in the directory tree. Paths are narrow strings: the system
// code page on Windows (the A functions), bytes on Linux.
//
// cd() and absoluteFilePath() work on the text of the path: "." and ".."
// are resolved lexically, so a position may name a directory that does not
// exist (exists() then says so, and mkdir() fails).
#pragma once

#include <string>

#include "platform/export.h"

namespace oru {

class ORU_API CDirCom {
 public:
  CDirCom();
  explicit CDirCom(const std::string& path);
  CDirCom& operator=(const std::string& path);

  // The running program's directory, or the one set by SetCurrentAppPath.
  static std::string currentAppPath();
  // Lets a host (or a test) place the program elsewhere; an empty text
  // goes back to the program's own directory.
  static void SetCurrentAppPath(const std::string& dir);
  // Bumped by SetCurrentAppPath, so that dependants can notice the move.
  static unsigned AppPathGeneration();

  // Moves to `rel` (relative, or absolute); true when that is a directory.
  bool cd(const std::string& rel);
  bool exists() const;
  bool exists(const std::string& name) const;
  bool isRoot() const;
  // One level. With `privateToOwner`, the directory is made accessible to
  // its owner only (mode 0700 on Linux, whatever the umask), else 0755
  // whatever the umask: the mode is set whole through the new folder's own
  // descriptor (IFileSystem::MakeDirectory).
  bool mkdir(const std::string& name, bool privateToOwner = false) const;
  // Every missing level, as mkdir makes one without `privateToOwner`.
  bool mkpath(const std::string& path) const;
  std::string absolutePath() const;
  std::string absoluteFilePath(const std::string& name) const;
  const std::string& path() const { return m_strPath; }

 private:
  std::string m_strPath;
};

}  // namespace oru
