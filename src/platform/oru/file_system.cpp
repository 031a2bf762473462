#include "platform/oru/file_system.h"

#include <atomic>

namespace oru {

IFileSystem::~IFileSystem() = default;
IFsCreateHook::~IFsCreateHook() = default;

namespace {
std::atomic<IFileSystem*> g_installed{nullptr};
}  // namespace

IFileSystem& FileSystem() {
  IFileSystem* fs = g_installed.load(std::memory_order_acquire);
  return fs != nullptr ? *fs : PlatformFileSystem();
}

#if defined(SORVANE_FAULT_INJECTION)
void SetFileSystemForTesting(IFileSystem* fs) { g_installed.store(fs, std::memory_order_release); }
#endif

}  // namespace oru
