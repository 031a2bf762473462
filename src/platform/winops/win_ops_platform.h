// Internal: the one definition each platform file (win_ops_win.cpp,
// win_ops_posix.cpp) provides; WinOps() falls back to it.
#pragma once

#include "platform/winops/win_ops.h"

namespace winops {

IWinOps& PlatformWinOps();

}  // namespace winops
