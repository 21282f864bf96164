// Values and times for the trace tests: owned value handles and timestamps of today and of
// a fixed other day.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "hv.h"

namespace tracetest {

// A value handle released at the end of the scope.
class Value {
public:
    Value() : handle_(hvCreate()) {}
    ~Value() { hvRelease(handle_); }
    Value(const Value&) = delete;
    Value& operator=(const Value&) = delete;
    operator HVALUE() const { return handle_; }

private:
    HVALUE handle_;
};

// The float timestamp of hour:minute:second.millisecond today (UTC).
inline double TodayAt(uint8_t hour, uint8_t minute, uint8_t second, uint16_t millisecond)
{
    HVTIME now{};
    HVCALENDAR calendar{};
    hvGetCurrentTime(&now);
    hvTimeToX(&now, &calendar);
    calendar.hour = hour;
    calendar.minute = minute;
    calendar.second = second;
    calendar.millisecond = 0;
    HVTIME time{};
    hvXToTime(&calendar, &time);
    return time.seconds + millisecond / 1000.0;
}

// The TIME record of a fixed day that is not today.
inline HVTIME OtherDayTime(uint8_t hour, uint8_t minute, uint8_t second, uint16_t millisecond)
{
    HVCALENDAR calendar{};
    calendar.year = 2021;
    calendar.month = 3;
    calendar.day = 4;
    calendar.hour = hour;
    calendar.minute = minute;
    calendar.second = second;
    HVTIME time{};
    hvXToTime(&calendar, &time);
    time.milliseconds = millisecond;
    return time;
}

inline double OtherDayAt(uint8_t hour, uint8_t minute, uint8_t second, uint16_t millisecond)
{
    return OtherDayTime(hour, minute, second, 0).seconds + millisecond / 1000.0;
}

inline void Stamp(HVALUE value, double timestamp, uint8_t quality = HV_QUALITY_GOOD)
{
    hvSetTimestamp(value, timestamp);
    hvSetQuality(value, quality);
}

inline void MakeU8Array(HVALUE value, std::initializer_list<uint8_t> elements)
{
    hvMakeArray(value, HV_U8, static_cast<uint16_t>(elements.size()));
    uint16_t index = 0;
    for (uint8_t element : elements)
        hvSetElemU8(value, index++, element);
}

} // namespace tracetest
