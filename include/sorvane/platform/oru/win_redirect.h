#pragma once

#include "platform/export.h"

namespace oru {

// While it lives, WOW64 file-system redirection is off for this thread (a
// 32-bit process then sees the real System32). Does nothing elsewhere.
class ORU_API CWinRedirect {
 public:
  CWinRedirect();
  ~CWinRedirect();
  CWinRedirect(const CWinRedirect&) = delete;
  CWinRedirect& operator=(const CWinRedirect&) = delete;

 private:
  void* m_pOldValue;
  bool m_bDisabled;
};

}  // namespace oru
