/*
 * Holds the out-of-line destructors of the file-system interfaces, none of which has work to do.
 */
#include "platform/oru/file_system.h"

namespace oru {

IFsCreateHook::~IFsCreateHook() = default;
IFsWalkHook::~IFsWalkHook() = default;
IFsSecurityWork::~IFsSecurityWork() = default;
IFsHeldEntry::~IFsHeldEntry() = default;
IFileSystem::~IFileSystem() = default;

}  // namespace oru
