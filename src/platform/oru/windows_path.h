// Windows path text, in plain C++ so that it is built and tested on every
// platform. One parser of roots serves the by-name objects (path_text.h)
// and the file-system seam's walk alike, so that both read a path the same
// way: a text the seam refuses is never a root the by-name objects climb
// through or join onto.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/export.h"

namespace oru::detail {

// The root of a Windows path, '/' and '\' both separators.
struct WindowsRoot {
  enum Kind {
    Relative,       // "a\b": no root
    DriveRelative,  // "C:a": relative to drive C's current folder
    CurrentDrive,   // "\a": the current drive's root
    Drive,          // "C:\a", and its long form "\\?\C:\a"
    Share,          // "\\server\share\a", and "\\?\UNC\server\share\a"
    // Another namespace ("\\.\" devices, "\\?\GLOBALROOT", volume
    // names, "\??\"), a bare "\\?\C:", a server without a share, or no
    // drive letter before the colon: nothing the agent opens. Taken whole
    // as the root, so that no text is climbed out of or joined onto it.
    Refused,
  };
  Kind kind = Relative;
  std::size_t length = 0;  // of the text the root takes, a long prefix included
  std::string plain;       // "C:\", "\\server\share\", "\"; empty otherwise
  bool longForm = false;   // written with the "\\?\" prefix
};

ORU_API WindowsRoot ParseWindowsRoot(const std::string& path);
// A drive's or a share's long form as its plain form ("\\?\C:\a" ->
// "C:\a"); any other text as it is.
ORU_API std::string WithoutLongPrefix(const std::string& path);

// The root ("C:\", "\\server\share\") and the components of an absolute
// drive or share path, "." and ".." resolved on the text as Win32 does.
// False for any other root, and for a component naming a stream (':').
ORU_API bool ParseWindowsPath(const std::string& path, std::string& root, std::vector<std::string>& parts);
// The plain path of a root and its components.
ORU_API std::string WindowsPathOf(const std::string& root, const std::vector<std::string>& parts);
// The entry `name` of the folder `dir`: one separator between them.
ORU_API std::string WindowsEntryPath(const std::string& dir, const std::string& name);
// One component: nothing that climbs, descends or names a stream.
ORU_API bool ValidWindowsName(const std::string& name);
// The folder and the last component of a drive or share path.
ORU_API bool SplitWindowsParent(const std::string& path, std::string& parent, std::string& name);

}  // namespace oru::detail
