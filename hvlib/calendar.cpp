// Calendar conversions, the float-seconds rule and the clock.
#include "calendar.h"

#include <chrono>
#include <cmath>
#include <cstdio>

namespace hv {
namespace {

constexpr int64_t kSecondsPerDay = 86400;
constexpr int64_t kFirstYear = 1970;
constexpr int64_t kLastYear = 2106;
constexpr uint16_t kDaysBeforeMonth[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

// Reads exactly count decimal digits starting at at into out. It fails if the text ends too soon
// or any of those characters is not a digit, and out may then hold a partial number. Callers ask
// for at most four digits, so out cannot overflow.
bool ParseDigits(std::string_view text, size_t at, size_t count, unsigned& out)
{
    if (at + count > text.size())
        return false;
    out = 0;
    for (size_t k = at; k < at + count; ++k) {
        if (text[k] < '0' || text[k] > '9')
            return false;
        out = out * 10 + static_cast<unsigned>(text[k] - '0');
    }
    return true;
}

// Strips only spaces and tabs from both ends; other whitespace such as a newline stays and makes
// the ISO parse fail.
std::string_view TrimBlanks(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

} // namespace

// Gregorian rule: 2024 and 2000 are leap years, 1900 is not.
bool IsLeapYear(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Gives 0 for a month outside 1..12, so any day then fails the day check in CalendarToTime.
unsigned DaysInMonth(int64_t year, unsigned month)
{
    static constexpr unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12)
        return 0;
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

int64_t DaysFromCivil(int64_t year, unsigned month, unsigned day)
{
    // January and February count as months 11 and 12 of the previous year, so the leap day falls
    // at the end of the shifted year.
    year -= month <= 2 ? 1 : 0;
    // Floor division, so a negative year still lands in the era below it.
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yearOfEra = year - era * 400;                                              // [0, 399]
    // Month index counts from March as 0. March 1 gives (0 + 2) / 5 + 0 = 0, and January 1 gives
    // (153 * 10 + 2) / 5 = 306.
    const int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1; // [0, 365]
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;  // [0, 146096]
    // Worked example for 1970-01-01: year becomes 1969, era 4, yearOfEra 369 and dayOfYear 306.
    // That gives dayOfEra 135080, and 584388 + 135080 - 719468 = 0.
    return era * 146097 + dayOfEra - 719468;
}

void CivilFromDays(int64_t days, int64_t& year, unsigned& month, unsigned& day)
{
    // Inverse of DaysFromCivil: the same offset is added back, and the era is found by floor
    // division so negative day counts work.
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t dayOfEra = days - era * 146097;                                                        // [0, 146096]
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365; // [0, 399]
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);            // [0, 365]
    const int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;                                              // [0, 11]
    day = static_cast<unsigned>(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1);
    month = static_cast<unsigned>(shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9);
    // A shifted month of 10 or 11 is January or February of the next civil year.
    year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
}

bool TimeToCalendar(const HVTIME& time, HVCALENDAR& out)
{
    if (!IsValidTime(time))
        return false;
    const int64_t days = time.seconds / kSecondsPerDay;
    const int64_t secondOfDay = time.seconds % kSecondsPerDay;
    int64_t year;
    unsigned month, day;
    CivilFromDays(days, year, month, day);
    out.year = static_cast<uint16_t>(year);
    out.month = static_cast<uint8_t>(month);
    out.day = static_cast<uint8_t>(day);
    out.hour = static_cast<uint8_t>(secondOfDay / 3600);
    out.minute = static_cast<uint8_t>(secondOfDay / 60 % 60);
    out.second = static_cast<uint8_t>(secondOfDay % 60);
    out.millisecond = static_cast<uint16_t>(time.milliseconds);
    // One-based day of the year, with the leap day added only after February. For example, March 1
    // of 2024 gives 59 + 1 + 1 = 61.
    out.dayOfYear = static_cast<uint16_t>(kDaysBeforeMonth[month - 1] + day + (month > 2 && IsLeapYear(year) ? 1 : 0));
    return true;
}

bool CalendarToTime(const HVCALENDAR& calendar, HVTIME& out)
{
    const HVCALENDAR c = calendar; // packed fields, read once
    // The whole of 2106 is let through here, but its later days still exceed UINT32_MAX and fail
    // below. dayOfYear is not checked at all.
    if (c.year < kFirstYear || c.year > kLastYear || c.month < 1 || c.month > 12 || c.day < 1 ||
        c.day > DaysInMonth(c.year, c.month) || c.hour > 23 || c.minute > 59 || c.second > 59 ||
        c.millisecond >= kMillisecondsPerSecond)
        return false;
    const int64_t seconds =
        DaysFromCivil(c.year, c.month, c.day) * kSecondsPerDay + c.hour * 3600 + c.minute * 60 + c.second;
    if (seconds < 0 || seconds > UINT32_MAX)
        return false;
    out.seconds = static_cast<uint32_t>(seconds);
    out.milliseconds = c.millisecond;
    return true;
}

bool SecondsToTime(double seconds, HVTIME& out)
{
    // Adding 0.0005 before truncating rounds to the nearest millisecond. For example, 1.9996
    // becomes 2.0001 and gives {2, 0}, and -0.0004 gives {0, 0}. Anything at or below -0.0005
    // fails.
    const double rounded = seconds + 0.0005;
    if (!std::isfinite(rounded) || rounded < 0.0 || rounded >= 4294967296.0)
        return false;
    const double whole = std::trunc(rounded);
    const double milliseconds = (rounded - whole) * 1000.0;
    out.seconds = static_cast<uint32_t>(whole);
    // A fraction just below 1 can multiply out to 1000.0 in floating point; the clamp keeps the
    // milliseconds at 999.
    out.milliseconds = milliseconds >= 999.0 ? 999u : static_cast<uint32_t>(milliseconds);
    return true;
}

std::string FormatIsoTime(const HVTIME& time)
{
    HVCALENDAR c{};
    // An invalid time (milliseconds of 1000 or more) gives an empty string rather than a text.
    if (!TimeToCalendar(time, c))
        return std::string();
    // The formatted text is 24 characters, well inside the buffer.
    char text[40];
    std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02u.%03uZ", unsigned(c.year), unsigned(c.month),
                  unsigned(c.day), unsigned(c.hour), unsigned(c.minute), unsigned(c.second), unsigned(c.millisecond));
    return text;
}

bool ParseIsoTime(std::string_view text, HVTIME& out)
{
    text = TrimBlanks(text);
    unsigned year, month, day, hour, minute, second, millisecond = 0;
    // The size check of 20 (the form without milliseconds, "YYYY-MM-DDTHH:MM:SSZ") makes the later
    // reads of text[4] through text[19] valid.
    if (!ParseDigits(text, 0, 4, year) || text.size() < 20 || text[4] != '-' || !ParseDigits(text, 5, 2, month) ||
        text[7] != '-' || !ParseDigits(text, 8, 2, day) || text[10] != 'T' || !ParseDigits(text, 11, 2, hour) ||
        text[13] != ':' || !ParseDigits(text, 14, 2, minute) || text[16] != ':' || !ParseDigits(text, 17, 2, second))
        return false;
    size_t at = 19;
    if (text[at] == '.') {
        if (!ParseDigits(text, at + 1, 3, millisecond))
            return false;
        at += 4;
    }
    // The text must end right after the 'Z', so trailing characters or a numeric offset fail.
    if (at + 1 != text.size() || text[at] != 'Z')
        return false;
    HVCALENDAR c{};
    c.year = static_cast<uint16_t>(year);
    c.month = static_cast<uint8_t>(month);
    c.day = static_cast<uint8_t>(day);
    c.hour = static_cast<uint8_t>(hour);
    c.minute = static_cast<uint8_t>(minute);
    c.second = static_cast<uint8_t>(second);
    c.millisecond = static_cast<uint16_t>(millisecond);
    // Only the digits are checked so far; ranges such as month 13 or February 30 are rejected by
    // CalendarToTime.
    return CalendarToTime(c, out);
}

bool CurrentTime(HVTIME& out)
{
    // The system clock counts from 1970-01-01 UTC without leap seconds, as TIME does.
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const int64_t milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
    // A clock before 1970, or beyond the 32-bit seconds, fails instead of wrapping.
    if (milliseconds < 0 || milliseconds / 1000 > INT64_C(0xFFFFFFFF))
        return false;
    out.seconds = static_cast<uint32_t>(milliseconds / 1000);
    out.milliseconds = static_cast<uint32_t>(milliseconds % 1000);
    return true;
}

double CurrentTimeSeconds()
{
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    // No range check here, unlike CurrentTime; the fraction keeps sub-millisecond precision.
    return std::chrono::duration<double>(now).count();
}

} // namespace hv
