// Private to oruUtil: the file-system seam's walk from a root to a folder,
// one component at a time, each opened through the handle of the folder
// above it without following a final link (folder_walk_posix.cpp: from
// "/" by descriptors; folder_walk_win.cpp: from a volume's root or a
// share, every folder of the path kept open while the last is held).
#pragma once

#include <string>
#include <vector>

#include "platform/oru/file_system.h"

namespace oru::detail {

// `create` makes missing folders in place (private until its hook gives
// them their own security); with `missing` given the walk stops at the
// first missing one and lists it and the rest there instead. `hook` sees
// each folder entered before the walk goes on below it. A link is followed
// only as `links` allows. 0 or the platform's code; `where` names the
// entry that refused, where there is one.
int WalkFolders(const std::string& path, FsLinks links, IFsCreateHook* create, IFsWalkHook* hook, CFsHandle& dir,
                std::vector<std::string>* missing, std::string* where);

}  // namespace oru::detail
