/*
 * Tests the text that tracing prints: a fixed-capacity TextFormatter that cuts text which does not
 * fit and ends it in dots, time text that leaves out the date for today, value text with its
 * optional quality and timestamp prefix, type and service names, and tag text for IO requests and
 * parse records. Every expectation is an exact string, so these tests fix the output format
 * character by character. Value cases are rows of tables run through one parameterized fixture,
 * instantiated three times and named by each row's name.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "log/trace_text.h"
#include "log/value_helpers.h"

using namespace ztrace;
using tracetest::MakeU8Array;
using tracetest::OtherDayAt;
using tracetest::OtherDayTime;
using tracetest::Stamp;
using tracetest::TodayAt;
using tracetest::Value;

namespace {

// Runs one write into a formatter whose buffer is one byte longer than its capacity and filled
// with 'x'. A missing terminator would leave stray 'x' characters, and the length check would then
// fail.
std::string FormatWithCapacity(size_t capacity, const std::function<void(TextFormatter&)>& write)
{
    std::vector<char> buffer(capacity + 1, 'x');
    TextFormatter formatter(buffer.data(), capacity, 0);
    write(formatter);
    // Length must equal the terminated text's strlen, so the count kept by the formatter and the
    // written text cannot drift apart, even after a cut.
    EXPECT_EQ(std::strlen(formatter.Text()), formatter.Length());
    return formatter.Text();
}

} // namespace

// With capacity 10, an exact fit is kept whole. One character over keeps seven characters and adds
// "...", as in "0123456...". Capacity 2 gives only "..", so the dots are cut to fit too, and
// capacity 0 gives the empty string.
TEST(TextFormatterTest, CutsAtCapacityAndEndsInDots)
{
    struct Case {
        size_t capacity;
        std::function<void(TextFormatter&)> write;
        const char* expected;
    };
    const Case cases[] = {
        {10, [](TextFormatter& f) { f.Append("0123456789"); }, "0123456789"},
        {10, [](TextFormatter& f) { f.Append("0123456789A"); }, "0123456..."},
        {10, [](TextFormatter& f) { f.AppendFormat("%s-%d", "01234", 56789); }, "01234-5..."},
        {10, [](TextFormatter& f) { f.AppendFormat("%05d%05d", 1, 2); }, "0000100002"},
        {10,
         [](TextFormatter& f) {
             // The first six characters fit. The second append would reach 13 characters, more
             // than 10, so the text is cut to "0123456...". The later Append and AppendFormat
             // calls leave the cut text unchanged.
             f.Append("012345");
             f.Append("6789ABC");
             f.Append("more");
             f.AppendFormat("%d", 1);
         },
         "0123456..."},
        {2, [](TextFormatter& f) { f.Append("abc"); }, ".."},
        {0, [](TextFormatter& f) { f.Append("a"); }, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatWithCapacity(c.capacity, c.write), c.expected) << "capacity " << c.capacity;
}

// Filling the capacity exactly, or appending nothing, does not count as truncation. Only a
// character that does not fit sets Truncated, and the length stays at the capacity of 5.
TEST(TextFormatterTest, ReportsTruncationOnlyWhenTextWasCut)
{
    char buffer[6];
    TextFormatter exact(buffer, 5, 0);
    exact.Append("12345");
    EXPECT_FALSE(exact.Truncated());
    exact.Append("");
    EXPECT_FALSE(exact.Truncated());
    exact.Append("6");
    EXPECT_TRUE(exact.Truncated());
    EXPECT_STREQ(buffer, "12...");
    EXPECT_EQ(exact.Length(), 5u);
}

// todayAt is today's date at 07:08:09, so it prints without a date. Milliseconds appear with three
// digits only when they are non-zero, and 1000 ms is out of range and prints "?TIMEX?". Seconds of
// 0xFFFFFFFF still format, as 2106.02.07, so the whole unsigned 32-bit range is accepted.
TEST(TimeTextTest, TodayWithoutDateOtherDaysWithDate)
{
    struct Case {
        HVTIME time;
        const char* expected;
    };
    HVTIME today{};
    hvGetCurrentTime(&today);
    HVCALENDAR calendar{};
    hvTimeToX(&today, &calendar);
    calendar.hour = 7;
    calendar.minute = 8;
    calendar.second = 9;
    calendar.millisecond = 0;
    HVTIME todayAt{};
    hvXToTime(&calendar, &todayAt);
    const Case cases[] = {
        {{todayAt.seconds, 0}, "07:08:09"},
        {{todayAt.seconds, 5}, "07:08:09.005"},
        {{todayAt.seconds, 999}, "07:08:09.999"},
        {OtherDayTime(23, 59, 58, 0), "2021.03.04 23:59:58"},
        {OtherDayTime(0, 0, 1, 120), "2021.03.04 00:00:01.120"},
        {{0, 0}, "1970.01.01 00:00:00"},
        {{0xFFFFFFFFu, 0}, "2106.02.07 06:28:15"},
        {{todayAt.seconds, 1000}, "?TIMEX?"},
    };
    for (const Case& c : cases) {
        // One byte more than kTimeTextCapacity leaves room for the terminator.
        char buffer[kTimeTextCapacity + 1];
        TextFormatter formatter(buffer, kTimeTextCapacity, 0);
        formatter.AppendTime(c.time);
        EXPECT_STREQ(formatter.Text(), c.expected);
    }
}

// A table row: name becomes the gtest parameter name, so it must be unique within its table and
// use only letters, digits and underscores. build fills the value, and flags go to ValueText.
struct ValueCase {
    const char* name;
    std::function<void(HVALUE)> build;
    uint32_t flags;
    const char* expected;
};

class ValueTextTest : public ::testing::TestWithParam<ValueCase> {};

// Value releases its handle when the test ends.
TEST_P(ValueTextTest, PrintsExactText)
{
    Value value;
    GetParam().build(value);
    EXPECT_STREQ(ValueText(value, GetParam().flags).c_str(), GetParam().expected);
}

namespace {

// The ASSERT returns only from this helper, not from the test that calls it.
void I16(HVALUE value, int16_t number)
{
    hvSetElemI16(value, 0, number);
    ASSERT_EQ(hvGetType(value), HV_I16);
}

// Quality 0 is not good quality, so it shows in the prefix as "(0; 10:20:30)". Rows that stamp
// with the default good quality show only the time.
void U8Array123(HVALUE value)
{
    MakeU8Array(value, {1, 2, 3});
    Stamp(value, TodayAt(10, 20, 30, 0), 0);
}

// The prefix reads "(quality; time) ", and quality appears only when it is not good. The time
// rounds to the nearest millisecond. A new value has timestamp 0 and prints as 1970, while
// negative timestamps or ones past 32-bit seconds print "?TIMEX?". R64 prints 15 significant
// digits and R32 prints 7. Strings go in single quotes with nothing escaped, and format characters
// are printed literally.
const ValueCase kScalarCases[] = {
    {"I16Today",
     [](HVALUE v) {
         I16(v, -5);
         Stamp(v, TodayAt(10, 20, 30, 0));
     },
     0, "(10:20:30) -5"},
    {"TodayWithMilliseconds",
     [](HVALUE v) {
         hvSetI32(v, 7);
         Stamp(v, TodayAt(10, 20, 30, 250));
     },
     0, "(10:20:30.250) 7"},
    {"OtherDayBadQuality",
     [](HVALUE v) {
         hvSetU32(v, 7);
         Stamp(v, OtherDayAt(5, 6, 7, 89), 64);
     },
     0, "(64; 2021.03.04 05:06:07.089) 7"},
    {"OtherDayWholeSecond",
     [](HVALUE v) {
         hvSetU32(v, 7);
         Stamp(v, OtherDayAt(5, 6, 7, 0));
     },
     0, "(2021.03.04 05:06:07) 7"},
    {"RoundsUpToNextSecond",
     [](HVALUE v) {
         hvSetU32(v, 1);
         // 07.9996 s rounds to 08.000, so the seconds carry into 05:06:08, and the zero
         // milliseconds are then left out.
         Stamp(v, OtherDayAt(5, 6, 7, 0) + 0.9996);
     },
     0, "(2021.03.04 05:06:08) 1"},
    {"RoundsToNearestMillisecond",
     [](HVALUE v) {
         hvSetU32(v, 1);
         // 0.0124 s rounds down to 12 ms, printed as ".012".
         Stamp(v, OtherDayAt(5, 6, 7, 0) + 0.0124);
     },
     0, "(2021.03.04 05:06:07.012) 1"},
    {"NewValueHasTimestampZero", [](HVALUE v) { hvSetU32(v, 1); }, 0, "(1970.01.01 00:00:00) 1"},
    {"NegativeTimestamp",
     [](HVALUE v) {
         hvSetU32(v, 1);
         hvSetTimestamp(v, -10.0);
     },
     0, "(?TIMEX?) 1"},
    {"TimestampBeyondTimeRecord",
     [](HVALUE v) {
         hvSetU32(v, 1);
         hvSetTimestamp(v, 5e9);
     },
     0, "(?TIMEX?) 1"},
    {"NullTypeValue", [](HVALUE) {}, kNoPrefix, "null"},
    {"R64Tenth", [](HVALUE v) { hvSetR64(v, 0.1); }, kNoPrefix, "0.1"},
    {"R64FifteenDigits", [](HVALUE v) { hvSetR64(v, 1.0 / 3.0); }, kNoPrefix, "0.333333333333333"},
    {"R64Large", [](HVALUE v) { hvSetR64(v, 1e300); }, kNoPrefix, "1e+300"},
    {"R32SevenDigits", [](HVALUE v) { hvSetElemR32(v, 0, 1.0f / 3.0f); }, kNoPrefix, "0.3333333"},
    {"I32Minimum", [](HVALUE v) { hvSetI32(v, INT32_MIN); }, kNoPrefix, "-2147483648"},
    {"U32Maximum", [](HVALUE v) { hvSetU32(v, UINT32_MAX); }, kNoPrefix, "4294967295"},
    {"StringWithQuotes", [](HVALUE v) { hvSetStr(v, "it's \"x\""); }, kNoPrefix, "'it's \"x\"'"},
    {"EmptyString", [](HVALUE v) { hvSetStr(v, ""); }, kNoPrefix, "''"},
    {"StringFormatCharacters", [](HVALUE v) { hvSetStr(v, "%s%n%d"); }, kNoPrefix, "'%s%n%d'"},
};

// By default an array prints as "array(count;TYPE) {a,b}" with no spaces. kShortArrays drops the
// head and keeps only the braces. Elements of HVAL arrays carry their own prefix, and nested
// arrays follow the outer flags.
const ValueCase kArrayCases[] = {
    {"U8ArrayBadQuality", U8Array123, 0, "(0; 10:20:30) array(3;U8) {1,2,3}"},
    {"U8ArrayNoPrefix", U8Array123, kNoPrefix, "array(3;U8) {1,2,3}"},
    {"U8ArrayShort", U8Array123, kShortArrays, "(0; 10:20:30) {1,2,3}"},
    {"U8ArrayNoPrefixShort", U8Array123, kNoPrefix | kShortArrays, "{1,2,3}"},
    {"EmptyArray", [](HVALUE v) { hvMakeArray(v, HV_U16, 0); }, kNoPrefix, "array(0;U16) {}"},
    {"SignedArrays",
     [](HVALUE v) {
         hvMakeArray(v, HV_I8, 2);
         hvSetElemI8(v, 0, -128);
         hvSetElemI8(v, 1, 127);
     },
     kNoPrefix, "array(2;I8) {-128,127}"},
    {"StringArray",
     [](HVALUE v) {
         hvMakeArray(v, HV_STR, 2);
         hvSetElemStr(v, 0, "a");
         hvSetElemStr(v, 1, "b,c");
     },
     kNoPrefix, "array(2;STR) {'a','b,c'}"},
    {"TimeArray",
     [](HVALUE v) {
         hvMakeArray(v, HV_TIME, 2);
         // The TIME element has today's date, so it prints without a date but with its 40 ms as
         // ".040".
         HVTIME today{static_cast<uint32_t>(TodayAt(1, 2, 3, 0)), 40};
         hvSetElemTime(v, 0, today);
         hvSetElemTime(v, 1, OtherDayTime(4, 5, 6, 0));
     },
     kNoPrefix, "array(2;TIME) {01:02:03.040,2021.03.04 04:05:06}"},
    {"R64Array",
     [](HVALUE v) {
         hvMakeArray(v, HV_R64, 3);
         hvSetElemR64(v, 0, -0.5);
         hvSetElemR64(v, 1, 100);
         // 123456789012345678 keeps 15 significant digits and switches to exponent form, giving
         // 1.23456789012346e+17.
         hvSetElemR64(v, 2, 123456789012345678.0);
     },
     kNoPrefix | kShortArrays, "{-0.5,100,1.23456789012346e+17}"},
    {"ValueArrayElementsCarryOwnPrefix",
     [](HVALUE v) {
         hvMakeArray(v, HV_HVAL, 2);
         Stamp(v, TodayAt(1, 1, 1, 0));
         Value first;
         hvSetU16(first, 1);
         Stamp(first, TodayAt(2, 2, 2, 0));
         Value second;
         hvSetStr(second, "x");
         Stamp(second, OtherDayAt(3, 3, 3, 0), 8);
         hvSetElemValue(v, 0, first);
         hvSetElemValue(v, 1, second);
     },
     0, "(01:01:01) array(2;HVAL) {(02:02:02) 1,(8; 2021.03.04 03:03:03) 'x'}"},
    {"NestedArraysShort",
     [](HVALUE v) {
         hvMakeArray(v, HV_HVAL, 2);
         Value inner;
         MakeU8Array(inner, {4, 5});
         Value text;
         hvSetStr(text, "t");
         hvSetElemValue(v, 0, inner);
         hvSetElemValue(v, 1, text);
     },
     kNoPrefix | kShortArrays, "{{4,5},'t'}"},
    {"NestedArraysLong",
     [](HVALUE v) {
         hvMakeArray(v, HV_HVAL, 1);
         Value inner;
         MakeU8Array(inner, {4, 5});
         hvSetElemValue(v, 0, inner);
     },
     kNoPrefix, "array(1;HVAL) {array(2;U8) {4,5}}"},
};

// Lists print as "list(count) { a, b }", with spaces inside the braces and after commas, even with
// kShortArrays. The empty list gives "list(0) { }".
const ValueCase kListCases[] = {
    {"EmptyList", [](HVALUE v) { hvMakeArray(v, HV_LIST, 0); }, kNoPrefix, "list(0) { }"},
    {"ListOfOne",
     [](HVALUE v) {
         hvMakeArray(v, HV_LIST, 0);
         Value item;
         hvSetI32(item, -1);
         hvListAppend(v, item);
     },
     kNoPrefix, "list(1) { -1 }"},
    {"ListWithPrefixes",
     [](HVALUE v) {
         hvMakeArray(v, HV_LIST, 0);
         Stamp(v, TodayAt(9, 0, 0, 0));
         Value number;
         hvSetI32(number, 1);
         Stamp(number, TodayAt(9, 0, 1, 0));
         Value text;
         hvSetStr(text, "a");
         Stamp(text, TodayAt(9, 0, 2, 5), 0);
         hvListAppend(v, number);
         hvListAppend(v, text);
     },
     0, "(09:00:00) list(2) { (09:00:01) 1, (0; 09:00:02.005) 'a' }"},
    {"ListOfArraysAndLists",
     [](HVALUE v) {
         hvMakeArray(v, HV_LIST, 0);
         Value array;
         MakeU8Array(array, {1, 2});
         Value inner;
         hvMakeArray(inner, HV_LIST, 0);
         hvListAppend(inner, array);
         hvListAppend(v, array);
         hvListAppend(v, inner);
     },
     kNoPrefix | kShortArrays, "list(2) { {1,2}, list(1) { {1,2} } }"},
};

// Gives gtest the row's own name, so a failure names the case.
std::string CaseName(const ::testing::TestParamInfo<ValueCase>& info) { return info.param.name; }

} // namespace

// The instantiation names Scalars, Arrays and Lists come before each case name in the test names.
INSTANTIATE_TEST_SUITE_P(Scalars, ValueTextTest, ::testing::ValuesIn(kScalarCases), CaseName);
INSTANTIATE_TEST_SUITE_P(Arrays, ValueTextTest, ::testing::ValuesIn(kArrayCases), CaseName);
INSTANTIATE_TEST_SUITE_P(Lists, ValueTextTest, ::testing::ValuesIn(kListCases), CaseName);

// A null handle gives "<null>" whatever the flags. This differs from a null-type value, which
// prints "null".
TEST(ValueTextFailureTest, NullHandlePrintsPlaceholderWithoutPrefix)
{
    EXPECT_STREQ(ValueText(0).c_str(), "<null>");
    EXPECT_STREQ(ValueText(0, kNoPrefix | kShortArrays).c_str(), "<null>");
}

// 1000 ten-digit elements with commas far exceed kValueTextCapacity. The text is exactly that
// long, ends in "...", and never reaches the closing brace. The first 22 characters are "{", ten
// digits, ",", ten digits.
TEST(ValueTextFailureTest, LongTextIsCutWithDots)
{
    Value value;
    hvMakeArray(value, HV_U32, 1000);
    for (uint16_t i = 0; i < 1000; ++i)
        hvSetElemU32(value, i, 4000000000u + i);
    const std::string text = ValueText(value, kNoPrefix | kShortArrays).c_str();
    ASSERT_EQ(text.size(), kValueTextCapacity);
    EXPECT_EQ(text.substr(0, 22), "{4000000000,4000000001");
    EXPECT_EQ(text.substr(text.size() - 3), "...");
    EXPECT_EQ(text.find('}'), std::string::npos);
}

// Each level is an HVAL array whose only element is the next level. The chain is made kMaxNesting
// + 5 deep, so it goes past the depth the formatter follows.
TEST(ValueTextFailureTest, DeepNestingIsCut)
{
    // A chain of arrays of values deeper than the formatter follows.
    constexpr unsigned kDepth = TextFormatter::kMaxNesting + 5;
    std::vector<HVALUE> chain(kDepth);
    for (unsigned level = 0; level < kDepth; ++level) {
        chain[level] = hvCreate();
        hvMakeArray(chain[level], HV_HVAL, 1);
        if (level > 0) {
            ASSERT_TRUE(hvSetElemValue(chain[level - 1], 0, chain[level]));
        }
    }
    // The output is braces only, followed by dots. kMaxNesting + 1 - 3 braces plus "..." make
    // kMaxNesting + 1 characters in all.
    EXPECT_EQ(ValueText(chain[0], kNoPrefix | kShortArrays).c_str(),
              std::string(TextFormatter::kMaxNesting + 1 - 3, '{') + "...");
    for (HVALUE value : chain)
        hvRelease(value);
}

// Codes 0 to 12 map in order to the listed names. Any other code, including those with the high
// bit set such as 0x80 and 0x8A, gives "?TYPE?".
TEST(TypeNameTest, NamesEveryTypeCode)
{
    const char* const names[] = {"null", "I8",  "U8",  "I16",  "U16",  "I32", "U32",
                                 "R32",  "R64", "STR", "HVAL", "TIME", "LIST"};
    for (uint8_t type = 0; type < 13; ++type)
        EXPECT_STREQ(TypeName(type), names[type]);
    for (uint8_t type : {13, 100, 0x80, 0x8A, 255})
        EXPECT_STREQ(TypeName(type), "?TYPE?") << int(type);
}

// Unknown service codes give nullptr, not a placeholder string, so callers must check for it
// before printing.
TEST(ServiceNameTest, NamesTheEightServices)
{
    const std::pair<uint16_t, const char*> names[] = {
        {5, "ReadValue"},         {6, "WriteValue"},         {9, "ReadBlock"},       {10, "WriteBlock"},
        {25, "ReadBlockElement"}, {26, "WriteBlockElement"}, {38, "MaskWriteValue"}, {58, "MaskWriteBlockElement"},
    };
    for (const auto& [service, name] : names)
        EXPECT_STREQ(ServiceName(service), name);
    for (uint16_t service : {0, 1, 2, 4, 7, 8, 37, 0xFFFF})
        EXPECT_EQ(ServiceName(service), nullptr) << service;
}

namespace {

// The pointer is never dereferenced, only printed. The expected texts show only its low eight hex
// digits, "ABCD0010".
IIOParseBlob* FakeBlob() { return reinterpret_cast<IIOParseBlob*>(static_cast<uintptr_t>(0x12345678ABCD0010ull)); }

// Builds a zeroed request with the current version. Device, item, parse blob, block size, element
// and masks stay zero or null unless the caller sets them.
IORequest Request(uint16_t service, uint16_t n1, uint16_t n2, uint16_t n3, uint16_t n4)
{
    IORequest request{};
    request.version = ZREQ_VERSION_CURRENT;
    request.service = service;
    request.n1 = n1;
    request.n2 = n2;
    request.n3 = n3;
    request.n4 = n4;
    return request;
}

} // namespace

// Numeric tags print as n1.n2.n3.n4. A named item goes in quotes, after "{device}" when there is a
// device, and numbers follow only when n1 is non-zero. Empty device and item fall back to the
// numeric form. Block services add "[size]", element services add ".element", and mask writes add
// hex masks of at least four digits.
TEST(TagTextTest, RequestForms)
{
    struct Case {
        IORequest request;
        const char* expected;
    };
    auto named = [](const wchar_t* device, const wchar_t* item, uint16_t n1) {
        IORequest request = Request(ZSVC_READ_VALUE, n1, 0, 0, 0);
        request.device = device;
        request.item = item;
        return request;
    };
    auto block = [](uint16_t service, uint16_t size, uint16_t element) {
        IORequest request = Request(service, 1, 2, 3, 4);
        request.blockSize = size;
        request.element = element;
        request.andMask = 0x00FF;
        request.orMask = 0x0100;
        return request;
    };
    IORequest withBlob = Request(ZSVC_READ_VALUE, 1, 2, 3, 4);
    withBlob.parseBlob = FakeBlob();
    IORequest bigMasks = block(ZSVC_MASK_WRITE_BLOCK_ELEMENT, 8, 2);
    bigMasks.andMask = 0xFFFF0000u;
    bigMasks.orMask = 1;
    // ReadBlock and WriteBlock rows have element 3, but it is not printed. MaskWriteValue prints
    // neither the size nor the element.
    const Case cases[] = {
        {Request(ZSVC_READ_VALUE, 1, 2, 3, 4), "1.2.3.4"},
        {Request(ZSVC_READ_VALUE, 0, 0, 0, 0), "0.0.0.0"},
        {Request(ZSVC_READ_VALUE, 65535, 0, 0, 65535), "65535.0.0.65535"},
        {named(nullptr, L"IO.WorkOnline", 0), "'IO.WorkOnline'"},
        {named(nullptr, L"IO.WorkOnline", 65535), "'IO.WorkOnline'65535.0.0.0"},
        {named(L"PLC1", L"Tag", 0), "{PLC1}'Tag'"},
        {named(L"PLC1", nullptr, 0), "{PLC1}''"},
        {named(L"PLC1", L"", 3), "{PLC1}''3.0.0.0"},
        {named(L"", L"", 0), "0.0.0.0"},
        {named(L"%s", L"%n", 0), "{%s}'%n'"},
        {withBlob, "1.2.3.4.Blob:ABCD0010"},
        {block(ZSVC_READ_BLOCK, 10, 3), "1.2.3.4[10]"},
        {block(ZSVC_WRITE_BLOCK, 10, 3), "1.2.3.4[10]"},
        {block(ZSVC_READ_BLOCK_ELEMENT, 10, 3), "1.2.3.4[10].3"},
        {block(ZSVC_WRITE_BLOCK_ELEMENT, 10, 0), "1.2.3.4[10].0"},
        {block(ZSVC_MASK_WRITE_VALUE, 10, 3), "1.2.3.4;and=00FF;or=0100"},
        {bigMasks, "1.2.3.4[8].2;and=FFFF0000;or=0001"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(TagText(c.request).c_str(), c.expected);
}

// "[count]" appears only for element counts above 1. The blob text comes before the bracket.
TEST(TagTextTest, ParseRecordForms)
{
    struct Case {
        uint16_t elementCount;
        IIOParseBlob* blob;
        const char* expected;
    };
    const Case cases[] = {
        {0, nullptr, "1.2.3.4"},
        {1, nullptr, "1.2.3.4"},
        {2, nullptr, "1.2.3.4[2]"},
        {125, FakeBlob(), "1.2.3.4.Blob:ABCD0010[125]"},
    };
    for (const Case& c : cases) {
        TagParseRecord record{};
        record.dataType = HV_U16;
        record.elementCount = c.elementCount;
        record.n1 = 1;
        record.n2 = 2;
        record.n3 = 3;
        record.n4 = 4;
        record.parseBlob = c.blob;
        EXPECT_STREQ(TagText(record).c_str(), c.expected);
    }
}

// 3000 characters of item name exceed kTagTextCapacity. The text is cut to exactly that length and
// ends in "a...".
TEST(TagTextTest, LongTextIsCutWithDots)
{
    const std::wstring item(3000, L'a');
    IORequest request = Request(ZSVC_READ_VALUE, 1, 2, 3, 4);
    request.item = item.c_str();
    const std::string text = TagText(request).c_str();
    ASSERT_EQ(text.size(), kTagTextCapacity);
    EXPECT_EQ(text.substr(0, 4), "'aaa");
    EXPECT_EQ(text.substr(text.size() - 4), "a...");
}

TEST(TagTextTest, CharacterOutsideLocaleDoesNotLoseText)
{
    // The test program runs in the "C" locale, which has no form for U+00FC.
    IORequest request = Request(ZSVC_READ_VALUE, 1, 0, 0, 0);
    // Each character that cannot be converted becomes one '?' while the rest of the text is kept,
    // so both ä and ü show as '?'.
    request.device = L"Ger\u00E4t";
    request.item = L"T\u00FCr";
    EXPECT_STREQ(TagText(request).c_str(), "{Ger?t}'T?r'1.0.0.0");
}
