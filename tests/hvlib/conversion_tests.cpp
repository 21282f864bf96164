// Conversions: every getter against sources of every kind, texts made from numbers, and
// conversions on the way into typed arrays.
#include "hv_test_support.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <string>

namespace {

using hvtest::Held;
using hvtest::TextOf;

// Expected values may be NaN, and NaN never equals itself with ==, so Same treats two NaNs as
// equal.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
using Expected = std::optional<double>; // nullopt: the getter fails
// Written in the expected tables where a getter must return false, so a failing getter can be told
// apart from one that yields a number.
const Expected kFails = std::nullopt;

// One row of the main table: a label for failure messages, a setter run on a fresh value, and what
// each of the eight element getters must give for element 0.
struct ConversionCase {
    const char* source;
    std::function<bool(HVALUE)> make;
    // I8, U8, I16, U16, I32, U32, R32, R64
    Expected expected[8];
};

// Sets element 0 of a value that is not yet an array, which the main table then reads back through
// both the element getters and the scalar getters.
bool SetTime(HVALUE v, uint32_t seconds, uint32_t milliseconds)
{
    return hvSetElemTime(v, 0, HVTIME{seconds, milliseconds});
}

// Reads element 0 through all eight numeric getters.
void ReadAll(HVALUE v, std::optional<double> out[8])
{
    // The locals are left uninitialized because each one is read only after its getter returned
    // true.
    int8_t i8;
    uint8_t u8;
    int16_t i16;
    uint16_t u16;
    int32_t i32;
    uint32_t u32;
    float r32;
    double r64;
    // Each result is widened to double, which holds every value of these eight types exactly, so
    // no reading is changed by the comparison; R32 readings keep their float rounding.
    out[0] = hvGetElemI8(v, 0, &i8) ? Expected(i8) : kFails;
    out[1] = hvGetElemU8(v, 0, &u8) ? Expected(u8) : kFails;
    out[2] = hvGetElemI16(v, 0, &i16) ? Expected(i16) : kFails;
    out[3] = hvGetElemU16(v, 0, &u16) ? Expected(u16) : kFails;
    out[4] = hvGetElemI32(v, 0, &i32) ? Expected(i32) : kFails;
    out[5] = hvGetElemU32(v, 0, &u32) ? Expected(u32) : kFails;
    out[6] = hvGetElemR32(v, 0, &r32) ? Expected(r32) : kFails;
    out[7] = hvGetElemR64(v, 0, &r64) ? Expected(r64) : kFails;
}

// Equal when both fail, or when both succeed with the same number, with NaN counting as equal to
// NaN.
bool Same(const Expected& a, const Expected& b)
{
    if (a.has_value() != b.has_value())
        return false;
    if (!a)
        return true;
    // The isnan test is needed because NaN == NaN is false. Since -0.0 == 0.0 is true, the sign of
    // zero is not checked here.
    return (std::isnan(*a) && std::isnan(*b)) || *a == *b;
}

// std::to_string prints six decimals, so close readings such as 4294967295 and 4294967296 still
// differ in the failure text.
std::string Show(const Expected& x) { return x ? std::to_string(*x) : std::string("fails"); }

TEST(Conversions, GettersConvertBetweenNumbersTextsAndTimesOrFail)
{
    // Worked rows: I32 300 fails I8 and U8 because 300 lies outside -128..127 and 0..255. R64
    // 255.5 rounds half away from zero to 256, so U8 fails even though 255.5 is below 256. U32 max
    // reads as 4294967296 through R32, because a float has a 24-bit significand and 2^32 is the
    // nearest float. R64 1e40 fails R32 because it exceeds the float range. TIME {100, 999} gives
    // 100 to every integer getter, dropping the milliseconds, while the real getters add 999/1000.
    const ConversionCase cases[] = {
        {"I32 -1", [](HVALUE v) { return hvSetI32(v, -1); }, {-1, kFails, -1, kFails, -1, kFails, -1, -1}},
        {"I32 300", [](HVALUE v) { return hvSetI32(v, 300); }, {kFails, kFails, 300, 300, 300, 300, 300, 300}},
        {"I32 min",
         [](HVALUE v) { return hvSetI32(v, INT32_MIN); },
         {kFails, kFails, kFails, kFails, -2147483648.0, kFails, -2147483648.0, -2147483648.0}},
        {"U32 max",
         [](HVALUE v) { return hvSetU32(v, UINT32_MAX); },
         {kFails, kFails, kFails, kFails, kFails, 4294967295.0, 4294967296.0, 4294967295.0}},
        {"U16 65535",
         [](HVALUE v) { return hvSetU16(v, 65535); },
         {kFails, kFails, kFails, 65535, 65535, 65535, 65535, 65535}},
        {"I8 -128",
         [](HVALUE v) { return hvSetElemI8(v, 0, -128); },
         {-128, kFails, -128, kFails, -128, kFails, -128, -128}},
        {"R64 2.5 rounds away from zero", [](HVALUE v) { return hvSetR64(v, 2.5); }, {3, 3, 3, 3, 3, 3, 2.5, 2.5}},
        {"R64 -2.5", [](HVALUE v) { return hvSetR64(v, -2.5); }, {-3, kFails, -3, kFails, -3, kFails, -2.5, -2.5}},
        {"R64 -0.4 rounds to 0", [](HVALUE v) { return hvSetR64(v, -0.4); }, {0, 0, 0, 0, 0, 0, -0.4f, -0.4}},
        {"R64 255.5", [](HVALUE v) { return hvSetR64(v, 255.5); }, {kFails, kFails, 256, 256, 256, 256, 255.5, 255.5}},
        {"R64 NaN",
         [](HVALUE v) { return hvSetR64(v, kNaN); },
         {kFails, kFails, kFails, kFails, kFails, kFails, kNaN, kNaN}},
        {"R64 1e40",
         [](HVALUE v) { return hvSetR64(v, 1e40); },
         {kFails, kFails, kFails, kFails, kFails, kFails, kFails, 1e40}},
        {"R64 4294967295.4",
         [](HVALUE v) { return hvSetR64(v, 4294967295.4); },
         {kFails, kFails, kFails, kFails, kFails, 4294967295.0, 4294967296.0, 4294967295.4}},
        {"R32 0.5", [](HVALUE v) { return hvSetElemR32(v, 0, 0.5f); }, {1, 1, 1, 1, 1, 1, 0.5, 0.5}},
        {"STR ' 42 '", [](HVALUE v) { return hvSetStr(v, " 42 "); }, {42, 42, 42, 42, 42, 42, 42, 42}},
        {"STR '-7'", [](HVALUE v) { return hvSetStr(v, "-7"); }, {-7, kFails, -7, kFails, -7, kFails, -7, -7}},
        {"STR '+5'", [](HVALUE v) { return hvSetStr(v, "+5"); }, {5, 5, 5, 5, 5, 5, 5, 5}},
        {"STR '12.5'", [](HVALUE v) { return hvSetStr(v, "12.5"); }, {13, 13, 13, 13, 13, 13, 12.5, 12.5}},
        {"STR '1e3'",
         [](HVALUE v) { return hvSetStr(v, "1e3"); },
         {kFails, kFails, 1000, 1000, 1000, 1000, 1000, 1000}},
        {"STR '4294967296'",
         [](HVALUE v) { return hvSetStr(v, "4294967296"); },
         {kFails, kFails, kFails, kFails, kFails, kFails, 4294967296.0, 4294967296.0}},
        {"STR 20 digits",
         [](HVALUE v) { return hvSetStr(v, "99999999999999999999"); },
         {kFails, kFails, kFails, kFails, kFails, kFails, 1e20f, 1e20}},
        {"TIME {100, 999}",
         [](HVALUE v) { return SetTime(v, 100, 999); },
         {100, 100, 100, 100, 100, 100, 100.999f, 100.999}},
        {"TIME {4000000000, 0}",
         [](HVALUE v) { return SetTime(v, 4000000000u, 0); },
         {kFails, kFails, kFails, kFails, kFails, 4000000000.0, 4000000000.0f, 4000000000.0}},
    };
    // Each case builds its own value, so one case cannot affect the next. The text rows show that
    // surrounding spaces and a leading plus are accepted, that '12.5' rounds to 13, and that
    // '4294967296' fails every integer getter but reads through both real getters.
    for (const ConversionCase& c : cases) {
        Held v;
        // ASSERT ends the test if the setter fails, because the eight readings would then describe
        // a value that was never set.
        ASSERT_TRUE(c.make(v)) << c.source;
        Expected got[8];
        ReadAll(v, got);
        // k walks the columns I8, U8, I16, U16, I32, U32, R32, R64, the same order in which
        // ReadAll fills got.
        for (int k = 0; k < 8; ++k)
            EXPECT_TRUE(Same(got[k], c.expected[k]))
                << c.source << ", getter " << k << ": got " << Show(got[k]) << ", expected " << Show(c.expected[k]);
        // The scalar getters follow the same rules as the element getters.
        uint8_t u8;
        uint16_t u16;
        int32_t i32;
        uint32_t u32;
        double r64;
        // Only five scalar getters are checked, each against its matching column: U8 is 1, U16 is
        // 3, I32 is 4, U32 is 5 and R64 is 7.
        EXPECT_TRUE(Same(hvGetU8(v, &u8) ? Expected(u8) : kFails, c.expected[1])) << c.source;
        EXPECT_TRUE(Same(hvGetU16(v, &u16) ? Expected(u16) : kFails, c.expected[3])) << c.source;
        EXPECT_TRUE(Same(hvGetI32(v, &i32) ? Expected(i32) : kFails, c.expected[4])) << c.source;
        EXPECT_TRUE(Same(hvGetU32(v, &u32) ? Expected(u32) : kFails, c.expected[5])) << c.source;
        EXPECT_TRUE(Same(hvGetR64(v, &r64) ? Expected(r64) : kFails, c.expected[7])) << c.source;
    }
}

TEST(Conversions, TextsThatAreNotWholeDecimalNumbersConvertToNoNumber)
{
    // Besides plainly non-numeric texts, the list covers hex, a lone sign or exponent, doubled
    // signs, infinity and NaN spellings, and a comma as the decimal mark. It also covers exponents
    // that would overflow or underflow a double, which are refused rather than turned into
    // infinity or zero. The last text puts a tab between the sign and the digit.
    for (const char* text : {"",    "   ", "abc", "12abc", "1 2", "0x10", "1e",  "e5",    ".",      "-",
                             "+-1", "--1", "inf", "-inf",  "nan", "NaN",  "1,5", "1e400", "1e-400", "\t+\t1"}) {
        Held v;
        ASSERT_TRUE(hvSetStr(v, text));
        int32_t i = 0;
        uint32_t u = 0;
        double r = 0;
        float f = 0;
        HVTIME t{};
        EXPECT_FALSE(hvGetI32(v, &i)) << "'" << text << "'";
        EXPECT_FALSE(hvGetU32(v, &u)) << "'" << text << "'";
        EXPECT_FALSE(hvGetR64(v, &r)) << "'" << text << "'";
        // R32 is read as element 0 because no scalar R32 getter is used in these tests.
        EXPECT_FALSE(hvGetElemR32(v, 0, &f)) << "'" << text << "'";
        EXPECT_FALSE(hvGetTime(v, &t)) << "'" << text << "'";
    }
}

TEST(Conversions, NullArraysAndListsConvertToNoScalar)
{
    // A value fresh from Held is null. The U8 array and the empty list are the other two kinds
    // that hold no single scalar.
    Held null;
    Held array;
    ASSERT_TRUE(hvMakeArray(array, HV_U8, 1));
    Held list;
    // A list is made with hvMakeArray and HV_LIST; a count of 0 gives an empty list.
    ASSERT_TRUE(hvMakeArray(list, HV_LIST, 0));
    for (HVALUE v : {null.get(), array.get(), list.get()}) {
        uint32_t u = 5;
        const char* s = nullptr;
        HVTIME t{};
        EXPECT_FALSE(hvGetU32(v, &u));
        // u starts at 5, so this check shows that a failing getter leaves its output unchanged.
        EXPECT_EQ(u, 5u);
        EXPECT_FALSE(hvGetStr(v, &s));
        EXPECT_FALSE(hvGetTime(v, &t));
    }
}

TEST(Conversions, NumbersAndTimesReadAsText)
{
    // Each pair is a setter and the exact text that must then be read. 1/3 shows that R64 texts
    // carry 15 significant digits, and 1e20 switches to exponent form. 0.1f prints as 0.1, so an
    // R32 is formatted at float precision. 16777217.0f is stored as 16777216 because of the 24-bit
    // float significand, and it prints with seven significant digits. A stored text comes back
    // unchanged, trailing space included.
    const std::pair<std::function<bool(HVALUE)>, const char*> cases[] = {
        {[](HVALUE v) { return hvSetI32(v, -5); }, "-5"},
        {[](HVALUE v) { return hvSetU32(v, UINT32_MAX); }, "4294967295"},
        {[](HVALUE v) { return hvSetElemU8(v, 0, 200); }, "200"},
        {[](HVALUE v) { return hvSetR64(v, 0.1); }, "0.1"},
        {[](HVALUE v) { return hvSetR64(v, 1.0 / 3.0); }, "0.333333333333333"},
        {[](HVALUE v) { return hvSetR64(v, 1e20); }, "1e+20"},
        {[](HVALUE v) { return hvSetElemR32(v, 0, 0.1f); }, "0.1"},
        {[](HVALUE v) { return hvSetElemR32(v, 0, 16777217.0f); }, "1.677722e+07"},
        {[](HVALUE v) { return SetTime(v, 0, 0); }, "1970-01-01T00:00:00.000Z"},
        {[](HVALUE v) { return SetTime(v, 1709208000, 250); }, "2024-02-29T12:00:00.250Z"},
        {[](HVALUE v) { return hvSetStr(v, "as it is "); }, "as it is "},
    };
    for (const auto& [make, text] : cases) {
        Held v;
        ASSERT_TRUE(make(v));
        EXPECT_EQ(TextOf(v), text);
    }
}

TEST(Conversions, TextOfANumberStaysPutUntilTheValueChanges)
{
    Held v;
    ASSERT_TRUE(hvSetI32(v, 1234));
    const char* first = nullptr;
    const char* again = nullptr;
    ASSERT_TRUE(hvGetStr(v, &first));
    ASSERT_TRUE(hvGetStr(v, &again));
    // This compares pointers, not contents: two reads of an unchanged value must hand out the same
    // text buffer.
    EXPECT_EQ(first, again);
    EXPECT_STREQ(first, "1234");
    // After a new setter, the next text read must follow the new number.
    ASSERT_TRUE(hvSetI32(v, -6));
    EXPECT_EQ(TextOf(v), "-6");

    // In an array, each element's text has its own place.
    Held array;
    // Element 1 is left unset; only elements 0 and 2 get numbers and are read as text.
    ASSERT_TRUE(hvMakeArray(array, HV_U16, 3));
    ASSERT_TRUE(hvSetElemU16(array, 0, 10));
    ASSERT_TRUE(hvSetElemU16(array, 2, 30));
    const char* zero = nullptr;
    const char* two = nullptr;
    ASSERT_TRUE(hvGetElemStr(array, 0, &zero));
    ASSERT_TRUE(hvGetElemStr(array, 2, &two));
    // zero is checked after two was fetched, so reading one element's text must not overwrite the
    // text already handed out for another element.
    EXPECT_STREQ(zero, "10");
    EXPECT_STREQ(two, "30");
}

TEST(Conversions, TimesReadFromNumbersAndTexts)
{
    // converts says whether hvGetTime must succeed; expected is compared only when it does.
    struct TimeCase {
        const char* source;
        std::function<bool(HVALUE)> make;
        bool converts;
        HVTIME expected;
    };
    // Worked rows: R64 1.5 splits into 1 second and 500 milliseconds. Negative numbers fail, and
    // so does 2^32, which is just past the 32-bit seconds range. Text is read either as a number
    // of seconds or as an ISO time ending in Z, with surrounding spaces allowed; an impossible day
    // or a missing Z is refused.
    const TimeCase cases[] = {
        {"U32 5", [](HVALUE v) { return hvSetU32(v, 5); }, true, {5, 0}},
        {"I32 -1", [](HVALUE v) { return hvSetI32(v, -1); }, false, {}},
        {"R64 1.5", [](HVALUE v) { return hvSetR64(v, 1.5); }, true, {1, 500}},
        {"R64 -1", [](HVALUE v) { return hvSetR64(v, -1.0); }, false, {}},
        {"R64 2^32", [](HVALUE v) { return hvSetR64(v, 4294967296.0); }, false, {}},
        {"STR '1.25'", [](HVALUE v) { return hvSetStr(v, "1.25"); }, true, {1, 250}},
        {"STR '86400'", [](HVALUE v) { return hvSetStr(v, "86400"); }, true, {86400, 0}},
        {"STR ISO", [](HVALUE v) { return hvSetStr(v, "2024-02-29T12:00:00.250Z"); }, true, {1709208000, 250}},
        {"STR ISO without ms", [](HVALUE v) { return hvSetStr(v, " 1970-01-02T00:00:01Z "); }, true, {86401, 0}},
        {"STR ISO 30 February", [](HVALUE v) { return hvSetStr(v, "2024-02-30T00:00:00Z"); }, false, {}},
        {"STR ISO without Z", [](HVALUE v) { return hvSetStr(v, "2024-02-29T12:00:00"); }, false, {}},
    };
    for (const TimeCase& c : cases) {
        Held v;
        ASSERT_TRUE(c.make(v)) << c.source;
        // t starts as {77, 7}, so a failed conversion can be seen to leave it untouched.
        HVTIME t{77, 7};
        // The return value is reduced to true or false before it is compared with converts.
        EXPECT_EQ(hvGetTime(v, &t) != 0, c.converts) << c.source;
        if (c.converts) {
            EXPECT_EQ(t.seconds, c.expected.seconds) << c.source;
            EXPECT_EQ(t.milliseconds, c.expected.milliseconds) << c.source;
        } else {
            // On failure only the seconds are checked; the milliseconds are not compared.
            EXPECT_EQ(t.seconds, 77u) << c.source;
        }
    }
}

TEST(Conversions, TypedArrayElementsConvertOnTheWayInAndKeepTheirValueOnFailure)
{
    // In a two-element U8 array, sets of other types either convert into U8 or are refused, and a
    // refused set leaves the element as it was.
    Held bytes;
    ASSERT_TRUE(hvMakeArray(bytes, HV_U8, 2));
    EXPECT_TRUE(hvSetElemI32(bytes, 0, 255));
    // 256 and -1 lie outside 0..255, and "x" and NaN are not numbers. None of these four sets may
    // change element 0, which still reads 255 below.
    EXPECT_FALSE(hvSetElemI32(bytes, 0, 256));
    EXPECT_FALSE(hvSetElemI32(bytes, 0, -1));
    EXPECT_FALSE(hvSetElemStr(bytes, 0, "x"));
    EXPECT_FALSE(hvSetElemR64(bytes, 0, kNaN));
    uint8_t u8 = 0;
    ASSERT_TRUE(hvGetElemU8(bytes, 0, &u8));
    EXPECT_EQ(u8, 255);
    // 2.5 rounds half away from zero to 3, the same rule the getter table shows.
    EXPECT_TRUE(hvSetElemR64(bytes, 1, 2.5));
    ASSERT_TRUE(hvGetElemU8(bytes, 1, &u8));
    EXPECT_EQ(u8, 3);
    // A leading space is accepted on the way in, just as when text is read as a number.
    EXPECT_TRUE(hvSetElemStr(bytes, 1, " 17"));
    ASSERT_TRUE(hvGetElemU8(bytes, 1, &u8));
    EXPECT_EQ(u8, 17);
    // None of these sets changes the array's type; a converted number is stored as U8.
    EXPECT_EQ(hvGetType(bytes), HV_U8 | HV_ARRAY);

    Held texts;
    ASSERT_TRUE(hvMakeArray(texts, HV_STR, 2));
    // In a text array, numbers are stored as their text, so -3 and 0.25 read back as those
    // strings.
    EXPECT_TRUE(hvSetElemI32(texts, 1, -3));
    EXPECT_TRUE(hvSetElemR64(texts, 0, 0.25));
    const char* s = nullptr;
    ASSERT_TRUE(hvGetElemStr(texts, 1, &s));
    EXPECT_STREQ(s, "-3");
    ASSERT_TRUE(hvGetElemStr(texts, 0, &s));
    EXPECT_STREQ(s, "0.25");

    Held times;
    ASSERT_TRUE(hvMakeArray(times, HV_TIME, 1));
    // 1.2345 seconds must read back as 1 second and 234 milliseconds.
    EXPECT_TRUE(hvSetElemR64(times, 0, 1.2345));
    HVTIME t{};
    ASSERT_TRUE(hvGetElemTime(times, 0, &t));
    EXPECT_EQ(t.seconds, 1u);
    EXPECT_EQ(t.milliseconds, 234u);
    // Milliseconds of 1000 are refused; only 0..999 is taken.
    EXPECT_FALSE(hvSetElemTime(times, 0, HVTIME{5, 1000}));

    Held floats;
    ASSERT_TRUE(hvMakeArray(floats, HV_R32, 1));
    // 1e39 exceeds the largest float and is refused, while -1e38 is within range and converts.
    EXPECT_FALSE(hvSetElemR64(floats, 0, 1e39));
    EXPECT_TRUE(hvSetElemR64(floats, 0, -1e38));
}

TEST(Conversions, R32KeepsEveryBitPattern)
{
    // Each pattern goes in as a float and must come back with identical bits, which == could not
    // check for NaNs or for the sign of zero.
    const uint32_t patterns[] = {0x7FC00001u, 0xFFC00000u, 0x7F800000u, 0x80000000u, 0x00000001u, 0x7F7FFFFFu};
    for (uint32_t bits : patterns) {
        float x;
        // memcpy reinterprets the bits without the undefined behaviour that a pointer cast would
        // have.
        std::memcpy(&x, &bits, sizeof x);
        Held v;
        ASSERT_TRUE(hvSetElemR32(v, 0, x));
        float back = 0;
        ASSERT_TRUE(hvGetElemR32(v, 0, &back));
        uint32_t backBits;
        std::memcpy(&backBits, &back, sizeof backBits);
        EXPECT_EQ(backBits, bits);
    }
}

} // namespace
