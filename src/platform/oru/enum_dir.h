#pragma once

#include <cstdint>
#include <string>

#include "platform/oru/oru_export.h"

namespace oru {

// The entries of one directory, "." and ".." left out, in the system's
// order. Holds the directory open while it lives.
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
  std::intptr_t m_hFind;  // a find handle on Windows, a DIR* on Linux
  // Windows: the first entry, which came with the open, until it is handed
  // out (a name is never empty).
  std::string m_strFirst;
};

}  // namespace oru
