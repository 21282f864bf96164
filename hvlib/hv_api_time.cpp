// C API: the clock and calendar conversions. They touch no value, so they take no lock.
#include "calendar.h"

extern "C" {

int hvGetCurrentTime(HVTIME* out)
{
    HVTIME now{};
    if (out == nullptr || !hv::CurrentTime(now))
        return 0;
    *out = now;
    return 1;
}

double hvGetCurrentTimeSeconds(void) { return hv::CurrentTimeSeconds(); }

int hvTimeToX(const HVTIME* t, HVCALENDAR* out)
{
    HVCALENDAR calendar{};
    if (t == nullptr || out == nullptr || !hv::TimeToCalendar(*t, calendar))
        return 0;
    *out = calendar;
    return 1;
}

int hvXToTime(const HVCALENDAR* c, HVTIME* out)
{
    HVTIME time{};
    if (c == nullptr || out == nullptr || !hv::CalendarToTime(*c, time))
        return 0;
    *out = time;
    return 1;
}

} // extern "C"
