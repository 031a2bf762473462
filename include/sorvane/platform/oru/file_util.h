#pragma once

#include <string>

#include "platform/export.h"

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
  // Puts `from` in the place of `to` in one step, replacing what is there,
  // and makes the change durable (the directory entry included) before it
  // returns. On failure `err` is the system's code and `from` stays.
  static bool RenameOver(const std::string& from, const std::string& to, int& err);
};

}  // namespace oru
