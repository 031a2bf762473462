#include "platform/oru/win_redirect.h"

namespace oru {

// There is no file-system redirection outside WOW64.
CWinRedirect::CWinRedirect() : m_pOldValue(nullptr), m_bDisabled(false) {}
CWinRedirect::~CWinRedirect() {}

}  // namespace oru
