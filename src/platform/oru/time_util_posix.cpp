/*
 * Converts between seconds and local calendar fields through the C library, and asks the kernel
 * for the thread's id.
 */
#include <sys/syscall.h>
#include <unistd.h>

#include <ctime>
#include <limits>

#include "platform/oru/time_util.h"

namespace oru {

bool CTimeUtil::LocalTime(std::int64_t seconds, std::tm& out) {
  // Where time_t is narrower than 64 bits, the cast below would otherwise change the value.
  if (seconds < std::numeric_limits<time_t>::min() || seconds > std::numeric_limits<time_t>::max()) {
    return false;
  }
  const time_t t = static_cast<time_t>(seconds);
  return ::localtime_r(&t, &out) != nullptr;
}

std::int64_t CTimeUtil::MakeTime(std::tm& fields) {
  fields.tm_isdst = -1;  // let the C library decide daylight saving
  return static_cast<std::int64_t>(::mktime(&fields));
}

std::uint64_t CThreadUtil::GetCurrentThreadId() { return static_cast<std::uint64_t>(::syscall(SYS_gettid)); }

}  // namespace oru
