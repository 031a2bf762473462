/*
 * Turns wall-clock times into epoch seconds in the current zone; the text form reads six numbers
 * and passes them to the numeric form.
 */
#include <cstdio>
#include <ctime>

#include <gtest/gtest.h>

#include "platform/oru/time_util.h"
#include "support/time_zone.h"

namespace svtest {

std::int64_t LocalSeconds(int year, int month, int day, int hour, int minute, int second) {
  std::tm fields{};
  // std::tm counts years from 1900 and months from 0: March 2024 becomes 124 and 2.
  fields.tm_year = year - 1900;
  fields.tm_mon = month - 1;
  fields.tm_mday = day;
  fields.tm_hour = hour;
  fields.tm_min = minute;
  fields.tm_sec = second;
  // MakeTime lets the C library decide daylight saving.
  return oru::CTimeUtil::MakeTime(fields);
}

std::int64_t LocalSeconds(const std::string& text) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d", &year, &month, &day, &hour, &minute, &second) != 6) {
    // Does not end the test: the conversion goes on, with 0 for fields not read.
    ADD_FAILURE() << "not a \"%Y-%m-%d %H:%M:%S\" time: " << text;
  }
  return LocalSeconds(year, month, day, hour, minute, second);
}

}  // namespace svtest
