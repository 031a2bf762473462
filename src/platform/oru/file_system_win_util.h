// Windows helpers of the file-system seam that ModuleCommon needs too.
#pragma once

#include <cstdint>

#include "platform/export.h"
#include "platform/oru/file_system.h"

namespace oru {

// A second handle to the very entry `handle` opened (not a new look-up of
// its name), with `access` (READ_CONTROL, WRITE_DAC, WRITE_OWNER...): the
// seam opens with as few rights as its own work needs, and a caller that
// reads or applies security asks for more only for that call. 0 or the
// Windows error.
ORU_API int ReopenWithAccess(const CFsHandle& handle, std::uint32_t access, CFsHandle& out);

}  // namespace oru
