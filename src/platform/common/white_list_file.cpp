#include "platform/common/white_list_file.h"

#include "platform/oru/file_system.h"

namespace sv_common {

bool GetFileStamp(const std::string& path, FileStamp& stamp, int& sysError) {
  // By name: the list and its lock lie in the store root, the agent's own
  // private folder (start-up refuses one that is anybody else's and closes
  // one that others could write to), so nobody else can plant a link or
  // swap a name there. A link the agent did not make is not followed.
  oru::IFileSystem& fs = oru::FileSystem();
  oru::FsInfo info;
  if (const int err = fs.InfoOfPath(path, false, info)) {
    if (fs.IsMissing(err)) {
      stamp = FileStamp();
      return true;
    }
    sysError = err;
    return false;
  }
  stamp.exists = true;
  stamp.size = info.size;
  stamp.modified = info.mtimeNs;
  return true;
}

}  // namespace sv_common
