/*
 * Chooses at each WinOps() call between the platform's operations and a test's object, which is
 * not owned here.
 */
#include "platform/winops/win_ops.h"

#include "platform/winops/win_ops_platform.h"

namespace winops {

namespace {
IWinOps* g_testOps = nullptr;
}  // namespace

IWinOps::~IWinOps() = default;

IWinOps& WinOps() { return g_testOps != nullptr ? *g_testOps : PlatformWinOps(); }

#if defined(SORVANE_FAULT_INJECTION)
void SetWinOpsForTesting(IWinOps* ops) { g_testOps = ops; }
#endif

}  // namespace winops
