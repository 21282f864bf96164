/*
 * Converts a count of seconds into a host TIME and formats calendar records as text. It also packs
 * and unpacks the two 8-byte wire time layouts field by field. Each conversion copies the packed
 * calendar record into a local and then reads its fields from that copy.
 */
#include "types/host_time.h"

#include <cmath>
#include <cstdio>

namespace DriverDataTypes {

bool SecondsToHostTime(double seconds, HVTIME& out)
{
    // Adding 0.0005 rounds to the nearest millisecond: 1.9996 becomes 2.0001, which gives 2
    // seconds and 0 milliseconds.
    const double rounded = seconds + 0.0005;
    if (!std::isfinite(rounded) || rounded < 0.0 || rounded >= 4294967296.0)
        return false;
    const double whole = std::trunc(rounded);
    out.seconds = static_cast<uint32_t>(whole);
    out.milliseconds = static_cast<uint32_t>((rounded - whole) * 1000.0);
    // Keeps the milliseconds at 999 or below, in case the product rounds up to 1000.
    if (out.milliseconds > 999)
        out.milliseconds = 999;
    return true;
}

CalendarText FormatCalendar(const HVCALENDAR& calendar)
{
    const HVCALENDAR c = calendar; // the record is packed: read its fields once
    CalendarText out;
    std::snprintf(out.text, sizeof out.text, "%04d/%02d/%02d %02d:%02d:%02d.%03d", c.year, c.month, c.day, c.hour,
                  c.minute, c.second, c.millisecond);
    return out;
}

HVCALENDAR GenTimeToCalendar(const uint8_t bytes[8])
{
    HVCALENDAR c{};
    c.year = static_cast<uint16_t>((bytes[0] << 8) | bytes[1]);
    c.day = bytes[2];
    c.month = bytes[3];
    c.hour = bytes[4];
    c.minute = bytes[5];
    // Byte 6 holds two fields: 0xB6 gives second 45 and the milliseconds' high bits 2. With byte 7
    // at 0x0F, that makes 527 milliseconds.
    c.second = static_cast<uint8_t>(bytes[6] >> 2);
    c.millisecond = static_cast<uint16_t>(((bytes[6] & 0x03) << 8) | bytes[7]);
    return c;
}

void CalendarToGenTime(const HVCALENDAR& calendar, uint8_t bytes[8])
{
    const HVCALENDAR c = calendar;
    bytes[0] = static_cast<uint8_t>(c.year >> 8);
    bytes[1] = static_cast<uint8_t>(c.year);
    bytes[2] = c.day;
    bytes[3] = c.month;
    bytes[4] = c.hour;
    bytes[5] = c.minute;
    bytes[6] = static_cast<uint8_t>((c.second << 2) | ((c.millisecond >> 8) & 0x03));
    bytes[7] = static_cast<uint8_t>(c.millisecond);
}

HVCALENDAR SpTimeToCalendar(const uint8_t bytes[8])
{
    HVCALENDAR c{};
    // The milliseconds within the minute: 0xB3 0x3A is 45882, which gives second 45 and 882
    // milliseconds.
    const unsigned inMinute = static_cast<unsigned>((bytes[6] << 8) | bytes[7]);
    c.year = static_cast<uint16_t>(2000 + bytes[1]);
    c.month = bytes[2];
    c.day = bytes[3];
    c.hour = bytes[4];
    c.minute = bytes[5];
    c.second = static_cast<uint8_t>(inMinute / 1000);
    c.millisecond = static_cast<uint16_t>(inMinute % 1000);
    return c;
}

void CalendarToSpTime(const HVCALENDAR& calendar, uint8_t bytes[8])
{
    const HVCALENDAR c = calendar;
    const unsigned inMinute = c.second * 1000u + c.millisecond;
    bytes[0] = 0;
    // Only the last two digits of the year are kept, and decoding adds 2000, so a year outside
    // 2000 to 2099 does not come back the same.
    bytes[1] = static_cast<uint8_t>(c.year % 100);
    bytes[2] = c.month;
    bytes[3] = c.day;
    bytes[4] = c.hour;
    bytes[5] = c.minute;
    bytes[6] = static_cast<uint8_t>(inMinute >> 8);
    bytes[7] = static_cast<uint8_t>(inMinute);
}

} // namespace DriverDataTypes
