/*
 * Reports success without a system call, so shared callers need no platform check.
 */
#include "platform/oru/process_hardening.h"

namespace oru {

int EnableRedirectionTrust() { return 0; }

}  // namespace oru
