#pragma once

#include <string>

#include "platform/oru/oru_export.h"

namespace oru {

class ORU_API CToolUtil {
 public:
  static void msleep(unsigned milliseconds);
  static void sleep(unsigned seconds);
  // Test-only: with `skip` true, sleep() returns at once (the pauses of
  // housekeeping cost one second per entry); msleep is left alone.
  static void SkipSleepForTesting(bool skip);
  // The directory part of a path: everything before its last separator
  // ('/' or, on Windows, '\'), the separator kept when it is the root
  // ("/x" gives "/", "C:\x" gives "C:\"); empty without a separator.
  static std::string GetFileDirPath(const std::string& path);
};

}  // namespace oru
