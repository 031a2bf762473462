#pragma once

#include <string>

#include "platform/oru/oru_export.h"

namespace oru {

class ORU_API CDirUtil {
 public:
  static bool IsDir(const std::string& path);
  // Creates the directory and every missing parent.
  static bool MakeDirPath(const std::string& path);
};

class ORU_API CFileUtil {
 public:
  // An existing file, not a directory.
  static bool IsFile(const std::string& path);
  static bool RemoveFile(const std::string& path);
};

}  // namespace oru
