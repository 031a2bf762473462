#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/export.h"

namespace oru {

// The entries of one directory, "." and ".." left out, in the system's
// order, as they were when the object was made (Linux: the folder is not
// taken through a link at its own name).
class ORU_API CEnumDirSimple {
 public:
  explicit CEnumDirSimple(const std::string& dir);
  ~CEnumDirSimple();
  CEnumDirSimple(const CEnumDirSimple&) = delete;
  CEnumDirSimple& operator=(const CEnumDirSimple&) = delete;

  // The next entry's full path; empty at the end (or when the directory
  // cannot be read).
  std::string GetNext();

 private:
  std::string m_strDir;
  std::vector<std::string> m_names;
  std::size_t m_nNext;
};

}  // namespace oru
