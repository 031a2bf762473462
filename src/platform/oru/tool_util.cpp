/*
 * Forwards pauses to the environment object and path splitting to the path helper.
 */
#include "platform/oru/tool_util.h"

#include "platform/oru/env.h"
#include "platform/oru/path_text.h"

namespace oru {

void CToolUtil::msleep(unsigned milliseconds) { Env().SleepMilliseconds(milliseconds); }

// Widened before multiplying: 5,000,000 seconds in milliseconds would overflow 32 bits.
void CToolUtil::sleep(unsigned seconds) { Env().SleepMilliseconds(static_cast<std::uint64_t>(seconds) * 1000u); }

std::string CToolUtil::GetFileDirPath(const std::string& path) { return detail::DirPart(path); }

}  // namespace oru
