// Time arithmetic in UTC without the C library's time-zone machinery: calendar records,
// the float-seconds rule, the ISO text of a time and the real-time clock.
#pragma once

#include "hv.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace hv {

constexpr uint32_t kMillisecondsPerSecond = 1000;

// Days since 1970-01-01 of a proleptic Gregorian date, and back (H. Hinnant's algorithms).
int64_t DaysFromCivil(int64_t year, unsigned month, unsigned day);
void CivilFromDays(int64_t days, int64_t& year, unsigned& month, unsigned& day);
bool IsLeapYear(int64_t year);
unsigned DaysInMonth(int64_t year, unsigned month);

// TIME to calendar (fails for milliseconds above 999) and calendar to TIME (fails for a
// field out of range or a moment outside the 32-bit seconds; the day of the year is ignored).
bool TimeToCalendar(const HVTIME& time, HVCALENDAR& out);
bool CalendarToTime(const HVCALENDAR& calendar, HVTIME& out);

// A float count of seconds as a TIME: add 0.0005 to the float, the integer part gives the
// seconds and the fraction times 1000 (truncated, at most 999) the milliseconds. The rule
// works on the binary float itself: the float nearest 1.2345 lies just below it and gives
// {1, 234}. The driver converts timestamps the same way. Fails for NaN, infinities and sums
// outside 0..2^32-1 seconds.
bool SecondsToTime(double seconds, HVTIME& out);
inline double TimeToSeconds(const HVTIME& time)
{
    return static_cast<double>(time.seconds) + static_cast<double>(time.milliseconds) / 1000.0;
}
inline bool IsValidTime(const HVTIME& time) { return time.milliseconds < kMillisecondsPerSecond; }

// "YYYY-MM-DDTHH:MM:SS.mmmZ"; the parser takes that form with or without ".mmm".
std::string FormatIsoTime(const HVTIME& time);
bool ParseIsoTime(std::string_view text, HVTIME& out);

bool CurrentTime(HVTIME& out);
double CurrentTimeSeconds();

} // namespace hv
