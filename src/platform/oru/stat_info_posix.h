// Private to oruUtil: what the seam tells of an entry, from its stat.
#pragma once

#include <sys/stat.h>

#include "platform/oru/file_system.h"

namespace oru::detail {

void FillFsInfo(const struct stat& st, FsInfo& info);

}  // namespace oru::detail
