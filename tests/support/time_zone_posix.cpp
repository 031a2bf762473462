/*
 * Swaps TZ for the object's lifetime, then restores the old value or its absence.
 */
#include <cstdlib>
#include <ctime>

#include "support/time_zone.h"

namespace svtest {

ScopedTimeZone::ScopedTimeZone(const std::string& tz) {
  const char* old = std::getenv("TZ");
  m_hadOld = old != nullptr;
  // Copied because setenv may invalidate the pointer getenv returned.
  if (m_hadOld) m_old = old;
  setenv("TZ", tz.c_str(), 1);
  tzset();
}

ScopedTimeZone::~ScopedTimeZone() {
  if (m_hadOld) {
    setenv("TZ", m_old.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

}  // namespace svtest
