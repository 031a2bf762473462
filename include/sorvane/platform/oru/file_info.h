#pragma once

#include <string>

#include "platform/export.h"
#include "platform/oru/time_util.h"

namespace oru {

class ORU_API CFileInfo {
 public:
  explicit CFileInfo(const std::string& path);

  bool exists() const;
  static bool exists(const std::string& path);
  bool isFile() const;
  // The last component of the path.
  std::string fileName() const;
  std::string absoluteFilePath() const;
  // The directory that holds the entry (absolute).
  std::string GetParentDir() const;
  // Of a directory: its own absolute path.
  std::string absolutePath() const;
  // Time 0 when the entry cannot be read.
  CTimeUtil GetFileModifyTime() const;
  // Whether `path` names `dir` or something under it, both taken absolute
  // with "." and ".." resolved on the text (ASCII case ignored on Windows).
  // Links are not followed.
  static bool IsWithin(const std::string& path, const std::string& dir);

 private:
  std::string m_strPath;
};

}  // namespace oru
