// The time formats of the wire and their conversion to the host's TIME and calendar records.
#pragma once

#include <cstddef>
#include <cstdint>

#include "hv.h"

namespace DriverDataTypes {

// x seconds as a TIME: add 0.0005, the whole part gives the seconds, the fraction times 1000
// (truncated) the milliseconds. False for NaN, infinities and counts outside 32 bits.
bool SecondsToHostTime(double seconds, HVTIME& out);
inline double HostTimeToSeconds(const HVTIME& time) { return time.seconds + time.milliseconds * 0.001; }

// "year/month/day hour:minute:second.millisecond" of a calendar record.
struct CalendarText {
    char text[48];
};
CalendarText FormatCalendar(const HVCALENDAR& calendar);

// GenTime, 8 bytes in big-endian order: year (2 bytes), day, month, hour, minute, then the
// second in bits 2-7 and the milliseconds' bits 8-9 in bits 0-1, then milliseconds bits 0-7.
HVCALENDAR GenTimeToCalendar(const uint8_t bytes[8]);
void CalendarToGenTime(const HVCALENDAR& calendar, uint8_t bytes[8]);

// Sp_time, 8 bytes in big-endian order: reserved, year - 2000, month, day, hour, minute,
// then the milliseconds within the minute (2 bytes).
HVCALENDAR SpTimeToCalendar(const uint8_t bytes[8]);
void CalendarToSpTime(const HVCALENDAR& calendar, uint8_t bytes[8]);

} // namespace DriverDataTypes
