#include "platform/oru/file_system.h"

namespace oru {

IFsCreateHook::~IFsCreateHook() = default;
IFsWalkHook::~IFsWalkHook() = default;
IFsSecurityWork::~IFsSecurityWork() = default;
IFileSystem::~IFileSystem() = default;

}  // namespace oru
