/*
 * Swaps TZ in the Windows C runtime for the object's lifetime.
 */
#include <cstdlib>
#include <ctime>

#include "support/time_zone.h"

namespace svtest {

ScopedTimeZone::ScopedTimeZone(const std::string& tz) {
  const char* old = std::getenv("TZ");
  m_hadOld = old != nullptr;
  if (m_hadOld) m_old = old;
  _putenv_s("TZ", tz.c_str());
  _tzset();
}

ScopedTimeZone::~ScopedTimeZone() {
  // An empty value removes the variable, so a TZ that was unset is unset again.
  _putenv_s("TZ", m_hadOld ? m_old.c_str() : "");
  _tzset();
}

}  // namespace svtest
