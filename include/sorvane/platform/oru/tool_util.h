#pragma once

#include <string>

#include "platform/export.h"

namespace oru {

class ORU_API CToolUtil {
 public:
  // Pauses through the Env (env.h).
  static void msleep(unsigned milliseconds);
  static void sleep(unsigned seconds);
  // The directory part of a path: everything before its last separator
  // ('/' or, on Windows, '\'), the separator kept when it is the root
  // ("/x" gives "/", "C:\x" gives "C:\"); empty without a separator.
  static std::string GetFileDirPath(const std::string& path);
};

}  // namespace oru
