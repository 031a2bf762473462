/*
 * Converts between epoch seconds and local calendar fields with the C library's 64-bit calls, and
 * widens the native thread id.
 */
#include "platform/windows_api.h"

#include <ctime>

#include "platform/oru/time_util.h"

namespace oru {

bool CTimeUtil::LocalTime(std::int64_t seconds, std::tm& out) {
  const __time64_t t = static_cast<__time64_t>(seconds);
  return _localtime64_s(&out, &t) == 0;
}

// Also normalizes the caller's fields, so 32 January becomes 1 February; -1 means failure.
std::int64_t CTimeUtil::MakeTime(std::tm& fields) {
  fields.tm_isdst = -1;  // let the C library decide daylight saving
  return static_cast<std::int64_t>(_mktime64(&fields));
}

std::uint64_t CThreadUtil::GetCurrentThreadId() { return static_cast<std::uint64_t>(::GetCurrentThreadId()); }

}  // namespace oru
