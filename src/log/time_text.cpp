// Text forms of times: "hh:mm:ss[.mmm]" for today, "yyyy.mm.dd hh:mm:ss[.mmm]" for other days.
#include <cstdio>

#include "log/trace_text.h"

namespace ztrace {

void TextFormatter::AppendTime(const HVTIME& time)
{
    HVCALENDAR calendar{};
    if (!hvTimeToX(&time, &calendar)) {
        Append("?TIMEX?");
        return;
    }
    const unsigned year = calendar.year;
    const unsigned month = calendar.month;
    const unsigned day = calendar.day;
    const unsigned hour = calendar.hour;
    const unsigned minute = calendar.minute;
    const unsigned second = calendar.second;
    const unsigned millisecond = calendar.millisecond;
    const bool today = calendar.year == todayYear_ && calendar.month == todayMonth_ && calendar.day == todayDay_;

    char text[kTimeTextCapacity + 1];
    if (today && millisecond != 0)
        std::snprintf(text, sizeof text, "%02u:%02u:%02u.%03u", hour, minute, second, millisecond);
    else if (today)
        std::snprintf(text, sizeof text, "%02u:%02u:%02u", hour, minute, second);
    else if (millisecond != 0)
        std::snprintf(text, sizeof text, "%u.%02u.%02u %02u:%02u:%02u.%03u", year, month, day, hour, minute, second,
                      millisecond);
    else
        std::snprintf(text, sizeof text, "%u.%02u.%02u %02u:%02u:%02u", year, month, day, hour, minute, second);
    Append(text);
}

// A timestamp is a float count of seconds; it is rounded to the millisecond by adding half a
// millisecond and splitting into whole seconds and truncated milliseconds. Timestamps outside
// the range of the TIME record (negative, not a number, beyond 32 bits) do not convert.
void TextFormatter::AppendTimestamp(double seconds)
{
    const double rounded = seconds + 0.0005;
    if (!(rounded >= 0.0 && rounded < 4294967296.0)) {
        Append("?TIMEX?");
        return;
    }
    HVTIME time{};
    time.seconds = static_cast<uint32_t>(rounded);
    uint32_t milliseconds = static_cast<uint32_t>((rounded - time.seconds) * 1000.0);
    time.milliseconds = milliseconds > 999 ? 999 : milliseconds;
    AppendTime(time);
}

} // namespace ztrace
