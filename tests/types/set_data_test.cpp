// Encoding host values into the bytes of a request.
#include <cmath>
#include <limits>

#include "types_fixture.h"
#include "zolan/status.h"

using namespace typestest;

namespace {

// Encode clears the buffer before each call, so Written returns only the bytes of the latest
// encoding.
class SetDataTest : public TypesTest {
protected:
    // first is the index of the first value element encoded; the request's element count is taken
    // from there on.
    int32_t Encode(const ModbusRequest& request, HVALUE value, uint16_t first = 0)
    {
        data_.Clear();
        return casts().SetData(request, value, data_, first);
    }
    Bytes Written() const { return BytesOf(data_); }

private:
    DataBuffer data_;
};

// Builds a list value of doubles, one element per number, for the tests to wrap in ValueRef;
// Strings and Times below do the same for texts and times.
HVALUE Numbers(std::initializer_list<double> numbers)
{
    HVALUE value = NewValueArray(uint16_t(numbers.size()));
    uint16_t i = 0;
    for (double x : numbers)
        hvSetElemR64(value, i++, x);
    return value;
}

HVALUE Strings(std::initializer_list<const char*> texts)
{
    HVALUE value = NewValueArray(uint16_t(texts.size()));
    uint16_t i = 0;
    for (const char* text : texts)
        hvSetElemStr(value, i++, text);
    return value;
}

HVALUE Times(std::initializer_list<HVTIME> times)
{
    HVALUE value = NewValueArray(uint16_t(times.size()));
    uint16_t i = 0;
    for (const HVTIME& time : times)
        hvSetElemTime(value, i++, time);
    return value;
}

// One encoding case: swaps is the swap bit set handed to Request, a nonzero bitNumber selects one
// bit of the value, and values become the elements written.
struct NumberCase {
    const char* type;
    int32_t size;
    unsigned swaps;
    uint16_t bitNumber;
    std::vector<double> values;
    Bytes expected;
};

TEST_F(SetDataTest, NumbersFollowTheByteOrderAndTheElementWidth)
{
    // Swap bits, read off the dword rows: 1 trades the two bytes of each word (0x11223344 gives 22
    // 11 44 33), 2 trades the two words (33 44 11 22) and 7 reverses all four. A two-byte BCD is
    // unchanged by swaps 6 because only bit 1 acts within one word, while word with swaps 3 gives
    // 34 12.
    const NumberCase cases[] = {
        {"dword", 4, 0, 0, {0x11223344}, {0x11, 0x22, 0x33, 0x44}},
        {"dword", 4, 1, 0, {0x11223344}, {0x22, 0x11, 0x44, 0x33}},
        {"dword", 4, 2, 0, {0x11223344}, {0x33, 0x44, 0x11, 0x22}},
        {"dword", 4, 7, 0, {0x11223344}, {0x44, 0x33, 0x22, 0x11}},
        {"word", 2, 0, 0, {0x1234, 0x5678}, {0x12, 0x34, 0x56, 0x78}},
        {"word", 2, 3, 0, {0x1234}, {0x34, 0x12}},
        // Each integer type writes the numbers of its own range; char either signedness.
        {"word", 2, 0, 0, {65535}, {0xFF, 0xFF}},
        {"int16", 2, 0, 0, {-2}, {0xFF, 0xFE}},
        {"int16", 2, 0, 0, {-32768}, {0x80, 0x00}},
        {"int32", 4, 0, 0, {-2}, {0xFF, 0xFF, 0xFF, 0xFE}},
        {"dword", 4, 0, 0, {4294967295.0}, {0xFF, 0xFF, 0xFF, 0xFF}},
        {"char", 1, 0, 0, {-1, 200}, {0xFF, 0xC8}},
        {"byte", 1, 0, 0, {255}, {0xFF}},
        {"int8", 1, 0, 0, {-128}, {0x80}},
        {"float", 4, 0, 0, {1.0}, {0x3F, 0x80, 0x00, 0x00}},
        {"float", 4, 2, 0, {1.0}, {0x00, 0x00, 0x3F, 0x80}},
        // NaN and the infinities are floats and written as such.
        {"float", 4, 0, 0, {std::numeric_limits<double>::quiet_NaN()}, {0x7F, 0xC0, 0x00, 0x00}},
        {"float", 4, 0, 0, {-std::numeric_limits<double>::infinity()}, {0xFF, 0x80, 0x00, 0x00}},
        {"double", 8, 0, 0, {std::numeric_limits<double>::quiet_NaN()}, {0x7F, 0xF8, 0, 0, 0, 0, 0, 0}},
        {"double", 8, 7, 0, {1.0}, {0, 0, 0, 0, 0, 0, 0xF0, 0x3F}},
        {"double", 8, 0, 0, {-2.0}, {0xC0, 0, 0, 0, 0, 0, 0, 0}},
        // float_GE: whole numbers with exponent 0, fractions within +-32768 with exponent -8,
        // the rest with an 11-bit mantissa.
        {"float_GE", 4, 0, 0, {2.5}, {0xF8, 0x00, 0x02, 0x80}},
        {"float_GE", 4, 0, 0, {3}, {0x00, 0x00, 0x00, 0x03}},
        {"float_GE", 4, 0, 0, {100000.5}, {0x06, 0x00, 0x06, 0x1A}},
        {"float_GE", 4, 0, 0, {-2.5}, {0xF8, 0xFF, 0xFD, 0x80}},
        {"float_GE", 4, 0, 0, {-3}, {0x00, 0xFF, 0xFF, 0xFD}},
        {"float_GE", 4, 2, 0, {2.5}, {0x02, 0x80, 0xF8, 0x00}},
        // Whole numbers beyond the 24-bit mantissa are normalised instead of wrapping.
        {"float_GE", 4, 0, 0, {8388607}, {0x00, 0x7F, 0xFF, 0xFF}},
        {"float_GE", 4, 0, 0, {1e7}, {0x0D, 0x00, 0x04, 0xC4}},
        {"BCD", 2, 0, 0, {1234}, {0x12, 0x34}},
        {"BCD", 2, 1, 0, {1234}, {0x34, 0x12}},
        {"BCD", 2, 6, 0, {1234}, {0x12, 0x34}},
        {"BCD", 2, 0, 0, {-12}, {0x00, 0x12}},
        {"BCD", 4, 0, 0, {12345678}, {0x12, 0x34, 0x56, 0x78}},
        {"BCD", 4, 3, 0, {12345678}, {0x78, 0x56, 0x34, 0x12}},
        // Bit mask on writing: bit n-1 of the value.
        {"word", 2, 0, 3, {4}, {0x00, 0x01}},
        {"dword", 4, 0, 1, {6}, {0x00, 0x00, 0x00, 0x00}},
        // A single-coil write: FF 00 or 00 00 from the first element only.
        {"bit", 0, 0, 0, {1, 0, 1}, {0xFF, 0x00}},
        {"bit", 0, 0, 0, {0}, {0x00, 0x00}},
        // Coils packed eight to a byte, least significant first.
        {"Multibit", 0, 0, 0, {1, 0, 1}, {0x05}},
        {"Multibit", 0, 0, 0, {1, 1, 1, 1, 0, 0, 0, 1, 0, 1}, {0x8F, 0x02}},
        {"Multibit", 0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}, {0x80}},
    };
    for (const NumberCase& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " swaps " + std::to_string(c.swaps) + " first value " +
                     std::to_string(c.values[0]));
        ValueRef value(NewValueArray(uint16_t(c.values.size())));
        for (uint16_t i = 0; i < c.values.size(); ++i)
            hvSetElemR64(value.Get(), i, c.values[i]);
        // The element count comes from the values, so Multibit packs all of them:
        // {1,1,1,1,0,0,0,1,0,1} sets bits 0 to 3 and 7 of the first byte (0x8F) and bit 1 of the
        // second (0x02), while bit writes only from the first element.
        ModbusRequest request = Request(c.type, c.size, uint16_t(c.values.size()), c.swaps);
        // With bitNumber 3 the value 4 (binary 100) has bit 2 set and writes 00 01; with bitNumber
        // 1 the value 6 (binary 110) has bit 0 clear and writes 00 00.
        request.bitNumber = c.bitNumber;
        ASSERT_EQ(Encode(request, value.Get()), ZS_OK);
        EXPECT_EQ(Written(), c.expected);
    }
    // Valid values encode without logging anything.
    EXPECT_TRUE(TakeHistory().empty());
}

TEST_F(SetDataTest, EncodesTheElementsFromFirstOn)
{
    ValueRef value(Numbers({1, 2, 3, 4}));
    // Starting at element 1 with count 2 takes the values 2 and 3; Multibit from element 1 with
    // count 3 takes 2, 3 and 4, all nonzero, so the low three bits give 0x07.
    ASSERT_EQ(Encode(Request("word", 2, 2), value.Get(), 1), ZS_OK);
    EXPECT_EQ(Written(), (Bytes{0x00, 0x02, 0x00, 0x03}));
    ASSERT_EQ(Encode(Request("Multibit", 0, 3), value.Get(), 1), ZS_OK);
    EXPECT_EQ(Written(), (Bytes{0x07}));
    // Elements past the value's end are not made up: the write is refused.
    EXPECT_EQ(Encode(Request("word", 2, 2), value.Get(), 3), ZE_INVALIDARG);
    EXPECT_EQ(TakeHistory(), std::vector<std::string>{"3:ERROR: the value written has 4 elements, element 4 is "
                                                      "missing (2 written from element 3)!"});
}

TEST_F(SetDataTest, StringsArePaddedToTheirSizeAndToWholeRegisters)
{
    struct Case {
        int32_t size;
        unsigned swaps;
        std::string text;
        Bytes expected;
    };
    // Size is in bytes and is rounded up to whole two-byte registers, zero-padded: size 5 gives
    // six bytes and size 1 gives two. Swap bit 1 trades the bytes of each register ("ab", "c\0"
    // becomes 62 61 00 63), bit 2 trades registers and bit 4 trades the four-byte halves of an
    // eight-byte string.
    const Case cases[] = {
        {5, 0, "abc", {0x61, 0x62, 0x63, 0x00, 0x00, 0x00}},
        {5, 1, "abc", {0x62, 0x61, 0x00, 0x63, 0x00, 0x00}},
        {4, 2, "abcd", {'c', 'd', 'a', 'b'}},
        {8, 4, "abcdefgh", {'e', 'f', 'g', 'h', 'a', 'b', 'c', 'd'}},
        // A text longer than the field is cut at the field's end.
        {4, 0, std::string(300, 'x'), {'x', 'x', 'x', 'x'}},
        {1, 0, "abc", {'a', 0x00}},
        {0, 0, "abc", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("size " + std::to_string(c.size));
        ValueRef value(Strings({c.text.c_str()}));
        ASSERT_EQ(Encode(Request("string", c.size, 1, c.swaps), value.Get()), ZS_OK);
        EXPECT_EQ(Written(), c.expected);
    }
    // A number element reads as its text; an empty element is refused (see
    // ValuesThatCannotBeWrittenAreRefused).
    ValueRef number(Numbers({42}));
    ASSERT_EQ(Encode(Request("string", 4, 1), number.Get()), ZS_OK);
    EXPECT_EQ(Written(), (Bytes{'4', '2', 0, 0}));

    ValueRef value(Strings({"abc"}));
    // Size 255 is refused with ZE_UNEXPECTED before any byte is written.
    EXPECT_EQ(Encode(Request("string", 255, 1), value.Get()), ZE_UNEXPECTED);
    EXPECT_TRUE(Written().empty());
    EXPECT_EQ(TakeHistory(), std::vector<std::string>{
                                 "6:CModbusLayer::SetData error: invalid byDataTypeSize in type string (255)!\n"});
}

TEST_F(SetDataTest, TimeFormats)
{
    const HVTIME endOf2010 = TimeOf(2010, 12, 31, 23, 59, 59, 999);
    const HVTIME newYear = TimeOf(2011, 1, 1, 0, 0, 0, 0);
    struct Case {
        const char* type;
        unsigned swaps;
        std::vector<HVTIME> times;
        Bytes expected;
        uint16_t scalarCount = 0; // when set: a scalar value of the first time, written this many times
    };
    // UTC32 writes only the seconds and drops the milliseconds: 0x01020304 s with 999 ms gives 01
    // 02 03 04, and each element takes four bytes even though every case passes size 8.
    const Case cases[] = {
        {"GenTime", 0, {endOf2010}, {0x07, 0xDA, 0x1F, 0x0C, 0x17, 0x3B, 0xEF, 0xE7}},
        {"GenTime", 7, {endOf2010}, {0xDA, 0x07, 0x0C, 0x1F, 0x3B, 0x17, 0xE7, 0xEF}},
        // Each element writes its own time.
        {"GenTime",
         0,
         {endOf2010, newYear},
         {0x07, 0xDA, 0x1F, 0x0C, 0x17, 0x3B, 0xEF, 0xE7, 0x07, 0xDB, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00}},
        // A single time is written for every element.
        {"GenTime",
         0,
         {endOf2010},
         {0x07, 0xDA, 0x1F, 0x0C, 0x17, 0x3B, 0xEF, 0xE7, 0x07, 0xDA, 0x1F, 0x0C, 0x17, 0x3B, 0xEF, 0xE7},
         2},
        {"Sp_time", 0, {endOf2010}, {0x00, 0x0A, 0x0C, 0x1F, 0x17, 0x3B, 0xEA, 0x5F}},
        {"Sp_time", 3, {endOf2010}, {0x1F, 0x0C, 0x0A, 0x00, 0x5F, 0xEA, 0x3B, 0x17}},
        {"UTC64d", 0, {HVTIME{1, 500}}, {0x3F, 0xF8, 0, 0, 0, 0, 0, 0}},
        {"UTC64d", 7, {HVTIME{1, 500}}, {0, 0, 0, 0, 0, 0, 0xF8, 0x3F}},
        {"UTC32", 0, {HVTIME{0x01020304, 999}, HVTIME{5, 0}}, {0x01, 0x02, 0x03, 0x04, 0x00, 0x00, 0x00, 0x05}},
        {"UTC32", 2, {HVTIME{0x01020304, 0}}, {0x03, 0x04, 0x01, 0x02}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " swaps " + std::to_string(c.swaps) + " scalar count " +
                     std::to_string(c.scalarCount));
        const uint16_t count = c.scalarCount != 0 ? c.scalarCount : uint16_t(c.times.size());
        // hvCreate gives a value that is not an array; setting index 0 on it must still succeed,
        // and the hvIsArray check confirms it stayed scalar, so the encoder has to repeat the one
        // time for every element.
        ValueRef value(c.scalarCount != 0 ? hvCreate() : NewValueArray(count));
        for (uint16_t i = 0; i < c.times.size(); ++i)
            ASSERT_TRUE(hvSetElemTime(value.Get(), i, c.times[i]));
        ASSERT_EQ(hvIsArray(value.Get()), c.scalarCount == 0 ? 1 : 0);
        ASSERT_EQ(Encode(Request(c.type, 8, count, c.swaps), value.Get()), ZS_OK);
        EXPECT_EQ(Written(), c.expected);
    }
}

TEST_F(SetDataTest, FailuresReportTheirMessageAndClass)
{
    const HVTIME year2100 = TimeOf(2100, 1, 1, 0, 0, 0, 0);
    const HVTIME year1999 = TimeOf(1999, 12, 31, 23, 59, 59, 999);
    struct Case {
        const char* type;
        int32_t size;
        HVALUE value;
        int32_t status;
        std::string history;
    };
    // The status depends on the kind of failure: a value the type cannot take gives ZE_INVALIDARG,
    // a size or type the encoder does not support gives ZE_UNEXPECTED, and unparsable GenTime text
    // gives ZE_FAIL. BCD of size 2 holds four digits and size 4 holds eight, so 12345 and
    // 123456789 overflow, while size 8 is not supported at all.
    Case cases[] = {
        {"Sp_time", 8, Times({year2100}), ZE_INVALIDARG, "3:ERROR: data type out of range (1/1/2000 - 12/31/2099)!"},
        {"Sp_time", 8, Times({year1999}), ZE_INVALIDARG, "3:ERROR: data type out of range (1/1/2000 - 12/31/2099)!"},
        {"Sp_time", 8, Strings({"2010-12-31T23:59:59Z"}), ZE_INVALIDARG,
         "3:ERROR: value written is not a date/time type!"},
        {"GenTime", 8, Strings({"not a time"}), ZE_FAIL, "3:ERROR: invalid Gen Time format!"},
        {"BCD", 2, Numbers({12345}), ZE_UNEXPECTED, "6:HexWord error: invalid size(5)!"},
        {"BCD", 4, Numbers({123456789}), ZE_UNEXPECTED, "6:HexDWord error: invalid size(9)!"},
        {"BCD", 8, Numbers({1}), ZE_UNEXPECTED,
         "6:CModbusLayer::SetData error: invalid byDataTypeSize in type BCD (8)!\n"},
        {"GE_events", 0, Numbers({1}), ZE_UNEXPECTED,
         "6:CModbusLayer::SetData error: invalid Data Type(\"GE_events\")!\n"},
        {"float_GE", 4, Numbers({std::numeric_limits<double>::infinity()}), ZE_INVALIDARG,
         "3:ERROR: value inf cannot be written as float_GE!"},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.history);
        ValueRef value(c.value);
        EXPECT_EQ(Encode(Request(c.type, c.size, 1), value.Get()), c.status);
        // Logged sees the message without the digit and colon that TakeHistory puts in front, so
        // substr(2) strips that prefix.
        EXPECT_TRUE(Logged(c.history.substr(2)));
        EXPECT_EQ(TakeHistory(), std::vector<std::string>{c.history});
        // A failed write leaves the caller's value as it was.
        EXPECT_EQ(hvGetCount(value.Get()), 1);
        EXPECT_NE(ElementType(value.Get(), 0), HV_NULL);
    }
    // An unknown name is reported by the name lookup as well.
    ValueRef value(Numbers({1}));
    // An unknown type name gives two history entries, one from the name lookup and one from
    // SetData.
    EXPECT_EQ(Encode(Request("nosuch", 2, 1), value.Get()), ZE_UNEXPECTED);
    EXPECT_EQ(TakeHistory(),
              (std::vector<std::string>{"6:ERROR: type \"nosuch\" not found(3)!",
                                        "6:CModbusLayer::SetData error: invalid Data Type(\"nosuch\")!\n"}));
}

// A value that is missing, empty, not a number or outside the range of the operation's type
// is refused with E_INVALIDARG and a configuration error naming it, rather than written as 0.
TEST_F(SetDataTest, ValuesThatCannotBeWrittenAreRefused)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::string range = " (not a number, or outside the type's range)!";
    // emptyList is a list with zero elements, distinct from the plain hvCreate value used below
    // for the null case.
    HVALUE emptyList = hvCreate();
    hvMakeArray(emptyList, HV_LIST, 0);
    // mixed is {1, "on"}, so the Multibit case passes element 0 and fails only at element 1, which
    // the message must name.
    HVALUE mixed = Numbers({1, 0});
    hvSetElemStr(mixed, 1, "on");
    struct Case {
        const char* type;
        int32_t size;
        uint16_t count;
        HVALUE value;
        std::string history;
    };
    // Limits are each type's own: word ends at 65535, so 70000 and -1 fail; int16 holds -32768 to
    // 32767, so 32768 and -32769 fail; dword fails at 4294967296, which is 2 to the 32nd. Text
    // with trailing characters such as "502abc" is refused rather than read as 502, and float
    // refuses 1e39, beyond its range.
    Case cases[] = {
        // Not a number, NaN and numbers the type cannot hold.
        {"word", 2, 1, Strings({"abc"}), "value 'abc' of element 0 cannot be written as word" + range},
        {"word", 2, 1, Numbers({nan}), "value 'nan' of element 0 cannot be written as word" + range},
        {"word", 2, 1, Numbers({1e30}), "value '1e+30' of element 0 cannot be written as word" + range},
        {"word", 2, 1, Numbers({70000}), "value '70000' of element 0 cannot be written as word" + range},
        {"word", 2, 1, Numbers({-1}), "value '-1' of element 0 cannot be written as word" + range},
        {"word", 2, 1, Strings({"502abc"}), "value '502abc' of element 0 cannot be written as word" + range},
        {"int16", 2, 1, Numbers({70000}), "value '70000' of element 0 cannot be written as int16" + range},
        {"int16", 2, 1, Numbers({32768}), "value '32768' of element 0 cannot be written as int16" + range},
        {"int16", 2, 2, Numbers({1, -32769}), "value '-32769' of element 1 cannot be written as int16" + range},
        {"int32", 4, 1, Numbers({1e30}), "value '1e+30' of element 0 cannot be written as int32" + range},
        {"dword", 4, 1, Numbers({-1}), "value '-1' of element 0 cannot be written as dword" + range},
        {"dword", 4, 1, Numbers({4294967296.0}), "value '4294967296' of element 0 cannot be written as dword" + range},
        {"byte", 1, 2, Numbers({1, 256}), "value '256' of element 1 cannot be written as byte" + range},
        {"byte", 1, 2, Numbers({-1, 1}), "value '-1' of element 0 cannot be written as byte" + range},
        {"int8", 1, 2, Numbers({128, 1}), "value '128' of element 0 cannot be written as int8" + range},
        {"char", 1, 2, Numbers({256, 1}), "value '256' of element 0 cannot be written as char" + range},
        {"BCD", 2, 1, Numbers({nan}), "value 'nan' of element 0 cannot be written as BCD" + range},
        {"bit", 0, 1, Numbers({nan}), "value 'nan' of element 0 cannot be written as bit" + range},
        {"Multibit", 0, 2, mixed, "value 'on' of element 1 cannot be written as Multibit" + range},
        {"float", 4, 1, Numbers({1e39}), "value '1e+39' of element 0 cannot be written as float" + range},
        {"float_GE", 4, 1, Strings({"x"}), "value 'x' of element 0 cannot be written as float_GE" + range},
        {"double", 8, 1, Strings({"abc"}), "value 'abc' of element 0 cannot be written as double" + range},
        {"UTC32", 4, 1, Strings({"abc"}), "value 'abc' of element 0 cannot be written as UTC32" + range},
        // Empty elements and elements that are no single value.
        {"int16", 2, 1, NewValueArray(1),
         "element 0 of the value written is empty or not a single value, it cannot be written as int16!"},
        {"string", 4, 1, NewValueArray(1),
         "element 0 of the value written is empty or not a single value, it cannot be written as string!"},
        {"UTC64d", 8, 1, NewValueArray(1),
         "element 0 of the value written is empty or not a single value, it cannot be written as UTC64d!"},
        // Missing elements: a block longer than its value, an empty list, a null value.
        {"word", 2, 10, Numbers({1, 2, 3}),
         "the value written has 3 elements, element 3 is missing (10 written from element 0)!"},
        {"word", 2, 1, emptyList, "the value written has 0 elements, element 0 is missing (1 written from element 0)!"},
        {"bit", 0, 1, hvCreate(), "the value written has 0 elements, element 0 is missing (1 written from element 0)!"},
        {"GenTime", 8, 2, Times({HVTIME{1, 0}, HVTIME{2, 0}, HVTIME{3, 0}}), ""},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + ": " + c.history);
        ValueRef value(c.value);
        const int32_t status = Encode(Request(c.type, c.size, c.count), value.Get());
        // An empty expected history marks the one case that must succeed: count 2 from a
        // three-element value.
        if (c.history.empty()) {
            // More elements than the count are fine.
            EXPECT_EQ(status, ZS_OK);
            EXPECT_TRUE(TakeHistory().empty());
            continue;
        }
        // Every refusal returns ZE_INVALIDARG and leaves exactly one history entry with the 3
        // prefix.
        EXPECT_EQ(status, ZE_INVALIDARG);
        EXPECT_TRUE(Logged("ERROR: " + c.history));
        EXPECT_EQ(TakeHistory(), std::vector<std::string>{"3:ERROR: " + c.history});
    }
}

TEST_F(SetDataTest, WhatIsWrittenReadsBackTheSame)
{
    struct Case {
        const char* type;
        int32_t size;
        unsigned swaps;
        std::vector<double> values;
    };
    // Each case is encoded and decoded with the same request, swaps included, and compared
    // exactly, so the values sit at range edges or are fractions the encoding holds without loss;
    // for float_GE, 1000.75 times 256 is whole, which fits the form with exponent -8.
    const Case cases[] = {
        {"int16", 2, 1, {-32768, 32767, 0}},    {"word", 2, 1, {0, 65535}},
        {"int32", 4, 3, {-2147483648.0, 5}},    {"dword", 4, 2, {4294967295.0}},
        {"float", 4, 3, {-1.5, 65536.5}},       {"double", 8, 5, {1e300, -0.125}},
        {"float_GE", 4, 1, {2.5, -3, 1000.75}}, {"BCD", 2, 1, {0, 9999}},
        {"BCD", 4, 3, {99999999, 1}},           {"char", 1, 0, {-5, 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        const uint16_t count = uint16_t(c.values.size());
        ValueRef value(NewValueArray(count));
        for (uint16_t i = 0; i < count; ++i)
            hvSetElemR64(value.Get(), i, c.values[i]);
        ModbusRequest request = Request(c.type, c.size, count, c.swaps);
        DataBuffer data;
        // A local buffer is used instead of Encode so that the same bytes can be handed to
        // GetValue.
        ASSERT_EQ(casts().SetData(request, value.Get(), data, 0), ZS_OK);
        ValueRef back(NewValueArray(count));
        ASSERT_EQ(casts().GetValue(request, data, back.Get(), 0, 0), ZS_OK);
        for (uint16_t i = 0; i < count; ++i)
            EXPECT_EQ(Number(back.Get(), i), c.values[i]) << "element " << i;
    }
}

} // namespace
