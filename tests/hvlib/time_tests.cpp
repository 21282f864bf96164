// Times: the float-seconds rule, timestamps, the clock, and calendar conversions in UTC.
#include "hv_test_support.h"

#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <string>

namespace {

using hvtest::Held;

// Input seconds, whether they convert, and the TIME expected when they do.
struct FloatCase {
    double seconds;
    bool converts;
    HVTIME expected;
};

TEST(Time, FloatSecondsBecomeTimesByAddingHalfAMillisecondAndTruncating)
{
    // Adding 0.0005 then truncating: 1.9996 becomes 2.0001, giving {2, 0}. -0.0004 becomes 0.0001,
    // giving {0, 0}, while -0.001 stays negative and is refused. 4294967295.9995 reaches 2^32
    // seconds, which does not fit, so it is refused.
    const FloatCase cases[] = {
        {1.9996, true, {2, 0}},
        {1.2344, true, {1, 234}},
        // The rule works on the binary float: 1.2345 and 1.0005 lie just below the decimal.
        {1.2345, true, {1, 234}},
        {1.0005, true, {1, 0}},
        {8.1565, true, {8, 157}},
        {0.0, true, {0, 0}},
        {-0.0, true, {0, 0}},
        {0.0004, true, {0, 0}},
        {0.0005, true, {0, 1}},
        {0.9995, true, {1, 0}},
        {-0.0004, true, {0, 0}},
        {-0.001, false, {}},
        {1700000000.1235, true, {1700000000, 124}},
        {1000000000.1235, true, {1000000000, 123}},
        {-0.0005, true, {0, 0}},
        {1e-300, true, {0, 0}},
        {4294967295.999, true, {4294967295u, 999}},
        {4294967295.9995, false, {}},
        {std::numeric_limits<double>::quiet_NaN(), false, {}},
        {std::numeric_limits<double>::infinity(), false, {}},
    };
    // Each case goes through a scalar and through element 1 of an R64 array. Outputs are preset to
    // {9, 9}.
    for (const FloatCase& c : cases) {
        Held scalar;
        ASSERT_TRUE(hvSetR64(scalar, c.seconds));
        Held array;
        ASSERT_TRUE(hvMakeArray(array, HV_R64, 2));
        ASSERT_TRUE(hvSetElemR64(array, 1, c.seconds));
        HVTIME fromScalar{9, 9};
        HVTIME fromElement{9, 9};
        EXPECT_EQ(hvGetTime(scalar, &fromScalar) != 0, c.converts) << c.seconds;
        EXPECT_EQ(hvGetElemTime(array, 1, &fromElement) != 0, c.converts) << c.seconds;
        if (!c.converts)
            continue;
        EXPECT_EQ(fromScalar.seconds, c.expected.seconds) << c.seconds;
        EXPECT_EQ(fromScalar.milliseconds, c.expected.milliseconds) << c.seconds;
        EXPECT_EQ(fromElement.seconds, c.expected.seconds) << c.seconds;
        EXPECT_EQ(fromElement.milliseconds, c.expected.milliseconds) << c.seconds;
    }
    Held r32;
    // An R32 written at element 0 also reads as a time: 1.5f gives {1, 500}.
    ASSERT_TRUE(hvSetElemR32(r32, 0, 1.5f));
    HVTIME t{};
    ASSERT_TRUE(hvGetTime(r32, &t));
    EXPECT_EQ(t.seconds, 1u);
    EXPECT_EQ(t.milliseconds, 500u);
}

TEST(Time, TimesReadAsNumbersAndTimestampsFromTimes)
{
    Held v;
    ASSERT_TRUE(hvSetElemTime(v, 0, HVTIME{1, 234}));
    double r = 0;
    // A TIME reads as a float of seconds, 1.234 within rounding, and as U32 its whole seconds.
    ASSERT_TRUE(hvGetR64(v, &r));
    EXPECT_DOUBLE_EQ(r, 1.234);
    uint32_t whole = 0;
    ASSERT_TRUE(hvGetU32(v, &whole));
    EXPECT_EQ(whole, 1u);
    // The float of a TIME turns back into the same TIME.
    Held back;
    // Feeding that float back in gives {1, 234} again, because the half-millisecond rule absorbs
    // the rounding.
    ASSERT_TRUE(hvSetR64(back, r));
    HVTIME t{};
    ASSERT_TRUE(hvGetTime(back, &t));
    EXPECT_EQ(t.seconds, 1u);
    EXPECT_EQ(t.milliseconds, 234u);

    const HVTIME stamp{10, 250};
    ASSERT_TRUE(hvSetTimestampTime(v, &stamp));
    // {10, 250} becomes exactly 10.25. Milliseconds of 1000 are refused by both setters, and the
    // timestamp is kept.
    EXPECT_EQ(hvGetTimestamp(v), 10.25);
    const HVTIME bad{10, 1000};
    EXPECT_FALSE(hvSetTimestampTime(v, &bad));
    EXPECT_FALSE(hvSetElemTime(v, 0, bad));
    EXPECT_EQ(hvGetTimestamp(v), 10.25);
}

TEST(Time, CurrentTimeFollowsTheSystemClock)
{
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const double expected = std::chrono::duration<double>(now).count();
    HVTIME t{};
    ASSERT_TRUE(hvGetCurrentTime(&t));
    EXPECT_LT(t.milliseconds, 1000u);
    // The library's clock must agree with std::chrono::system_clock within two seconds.
    EXPECT_NEAR(static_cast<double>(t.seconds) + t.milliseconds / 1000.0, expected, 2.0);
    EXPECT_NEAR(hvGetCurrentTimeSeconds(), expected, 2.0);
}

// The fields of a (packed) calendar record as plain numbers: year, month, day, hour, minute,
// second, millisecond, day of the year.
std::array<unsigned, 8> Fields(const HVCALENDAR& c)
{
    return {c.year, c.month, c.day, c.hour, c.minute, c.second, c.millisecond, c.dayOfYear};
}

struct CalendarCase {
    uint32_t seconds;
    uint32_t milliseconds;
    HVCALENDAR calendar;
};

TEST(Calendar, KnownMomentsConvertBothWays)
{
    // 951782400 / 86400 = 11016 days. That is 10957 days to 2000-01-01 (30 years with 7 leap days)
    // plus 31 + 28, landing on February 29, which is day of year 60. The last cases reach 2^32 - 1
    // seconds.
    const CalendarCase cases[] = {
        {0, 0, {1970, 1, 1, 0, 0, 0, 0, 1}},
        {951782400, 0, {2000, 2, 29, 0, 0, 0, 0, 60}},
        {951955199, 999, {2000, 3, 1, 23, 59, 59, 999, 61}},
        {1735689599, 999, {2024, 12, 31, 23, 59, 59, 999, 366}},
        {1709208000, 250, {2024, 2, 29, 12, 0, 0, 250, 60}},
        {2147483648u, 0, {2038, 1, 19, 3, 14, 8, 0, 19}},
        {4107542400u, 0, {2100, 3, 1, 0, 0, 0, 0, 60}},
        {4294944000u, 0, {2106, 2, 7, 0, 0, 0, 0, 38}},
        {4294967295u, 999, {2106, 2, 7, 6, 28, 15, 999, 38}},
    };
    for (const CalendarCase& c : cases) {
        const HVTIME t{c.seconds, c.milliseconds};
        HVCALENDAR x{};
        ASSERT_TRUE(hvTimeToX(&t, &x)) << c.seconds;
        EXPECT_EQ(Fields(x), Fields(c.calendar)) << c.seconds;

        HVCALENDAR in = c.calendar;
        // hvXToTime ignores the day of the year, so 999 must not change the result.
        in.dayOfYear = 999; // ignored
        HVTIME back{};
        ASSERT_TRUE(hvXToTime(&in, &back)) << c.seconds;
        EXPECT_EQ(back.seconds, c.seconds);
        EXPECT_EQ(back.milliseconds, c.milliseconds);
    }
}

TEST(Calendar, InvalidFieldsAndMomentsOutsideTheRangeAreRefused)
{
    const HVCALENDAR valid{2024, 6, 15, 12, 30, 30, 500, 0};
    HVTIME t{};
    ASSERT_TRUE(hvXToTime(&valid, &t));
    // The refused dates are: out-of-range months, days and times; 2100-02-29, since 2100 is not a
    // leap year; second 60; and millisecond 1000. The refused moments are those before 1970 or
    // past 2106-02-07 06:28:15. out.seconds stays 7 in each case.
    const HVCALENDAR cases[] = {
        {2024, 0, 1, 0, 0, 0, 0, 0},      {2024, 13, 1, 0, 0, 0, 0, 0},  {2024, 1, 0, 0, 0, 0, 0, 0},
        {2024, 1, 32, 0, 0, 0, 0, 0},     {2024, 4, 31, 0, 0, 0, 0, 0},  {2023, 2, 29, 0, 0, 0, 0, 0},
        {2100, 2, 29, 0, 0, 0, 0, 0},     {2024, 2, 30, 0, 0, 0, 0, 0},  {2024, 1, 1, 24, 0, 0, 0, 0},
        {2024, 1, 1, 0, 60, 0, 0, 0},     {2024, 1, 1, 0, 0, 60, 0, 0},  {2024, 1, 1, 0, 0, 0, 1000, 0},
        {1969, 12, 31, 23, 59, 59, 0, 0}, {2106, 2, 7, 6, 28, 16, 0, 0}, {2106, 12, 31, 0, 0, 0, 0, 0},
        {2107, 1, 1, 0, 0, 0, 0, 0},      {65535, 1, 1, 0, 0, 0, 0, 0},
    };
    for (const HVCALENDAR& c : cases) {
        HVTIME out{7, 7};
        EXPECT_FALSE(hvXToTime(&c, &out)) << testing::PrintToString(Fields(c));
        EXPECT_EQ(out.seconds, 7u);
    }
    const HVTIME badMilliseconds{0, 1000};
    HVCALENDAR x{};
    // TimeToX also refuses milliseconds of 1000.
    EXPECT_FALSE(hvTimeToX(&badMilliseconds, &x));
}

// Every day of the 32-bit range against the C library's UTC breakdown, then back.
TEST(Calendar, EveryDayAgreesWithTheCLibraryAndConvertsBack)
{
    // Starting at 43199 (11:59:59 on the first day) and stepping a day gives one moment per day.
    // The uint64_t counter can pass UINT32_MAX and stop instead of wrapping.
    for (uint64_t seconds = 43199; seconds <= UINT32_MAX; seconds += 86400) {
        const HVTIME t{static_cast<uint32_t>(seconds), 123};
        HVCALENDAR x{};
        ASSERT_TRUE(hvTimeToX(&t, &x)) << seconds;
        const time_t asTimeT = static_cast<time_t>(seconds);
        std::tm expected{};
        ASSERT_NE(gmtime_r(&asTimeT, &expected), nullptr);
        // gmtime_r counts years from 1900 and months and days of the year from 0, hence the
        // additions.
        const std::array<unsigned, 8> want = {unsigned(expected.tm_year + 1900),
                                              unsigned(expected.tm_mon + 1),
                                              unsigned(expected.tm_mday),
                                              unsigned(expected.tm_hour),
                                              unsigned(expected.tm_min),
                                              unsigned(expected.tm_sec),
                                              123u,
                                              unsigned(expected.tm_yday + 1)};
        ASSERT_EQ(Fields(x), want) << seconds;
        HVTIME back{};
        ASSERT_TRUE(hvXToTime(&x, &back)) << seconds;
        ASSERT_EQ(back.seconds, t.seconds);
        ASSERT_EQ(back.milliseconds, 123u);
    }
}

TEST(Calendar, TheMachineTimeZoneChangesNothing)
{
    const char* saved = std::getenv("TZ");
    const std::string previous = saved != nullptr ? saved : "";
    // A non-UTC zone with a half-hour offset would shift the results if either conversion used
    // local time.
    setenv("TZ", "IST-5:30", 1);
    tzset();
    const HVTIME t{0, 0};
    HVCALENDAR x{};
    const bool converted = hvTimeToX(&t, &x) != 0;
    const HVCALENDAR c{1970, 1, 1, 0, 0, 0, 0, 0};
    HVTIME back{9, 9};
    const bool convertedBack = hvXToTime(&c, &back) != 0;
    // TZ is restored before any ASSERT, since a failing ASSERT returns early and would leave the
    // zone changed. tzset makes the library reread it.
    if (saved != nullptr)
        setenv("TZ", previous.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
    ASSERT_TRUE(converted);
    EXPECT_EQ(Fields(x), (std::array<unsigned, 8>{1970, 1, 1, 0, 0, 0, 0, 1}));
    ASSERT_TRUE(convertedBack);
    EXPECT_EQ(back.seconds, 0u);
}

} // namespace
