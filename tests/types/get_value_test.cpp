// Decoding received bytes into host values.
#include <cmath>
#include <optional>

#include "types_fixture.h"
#include "zolan/status.h"

using namespace typestest;

namespace {

// Decode replaces the held array with a fresh one of request.count elements before each call, so
// no case sees values left by the previous one. value() dereferences the optional, so it may only
// be called after Decode.
class GetValueTest : public TypesTest {
protected:
    // Decodes the bytes into a new array of `count` values.
    int32_t Decode(const ModbusRequest& request, const Bytes& bytes, uint32_t start = 0)
    {
        // Resetting first releases the old array before the new one is made.
        value_.reset();
        value_.emplace(NewValueArray(request.count));
        DataBuffer data;
        Fill(data, bytes);
        // The bit mask comes from the request itself, and start is the byte offset into the
        // received data.
        return casts().GetValue(request, data, value(), request.bitNumber, start);
    }
    HVALUE value() const { return value_->Get(); }

private:
    // Kept optional so that the first Decode has nothing to release.
    std::optional<ValueRef> value_;
};

// The size of expected sets the request count, one number per element. elementType is the host
// type every decoded element must carry.
struct NumberCase {
    const char* type;
    int32_t size;
    unsigned swaps; // Swap DWords 4, Swap Words 2, Swap Bytes 1
    uint16_t bitNumber;
    Bytes bytes;
    std::vector<double> expected;
    uint8_t elementType;
};

// Worked example with 11 22 33 44. Swap Bytes (1) exchanges each byte pair, giving 22 11 44 33.
// Swap Words (2) exchanges the two words, giving 33 44 11 22. Both together (3) give 44 33 22 11.
// Swap DWords (4) only affects 8-byte elements: for the double, 00 00 00 00 3F F0 00 00 becomes 3F
// F0 00 00 00 00 00 00, which is 1.0.
TEST_F(GetValueTest, NumbersFollowTheByteOrderTheBitMaskAndTheElementWidth)
{
    // Bit mask: bitNumber n picks bit n-1, so 3 on 0x0004 gives 1 and 2 gives 0, while 17 on a
    // 16-bit element gives 0. BCD 0x12AB stops at the digit A and gives 12. Coils 0x05 0x02 give
    // elements 0 and 2 set from the first byte and element 9 from the second. float_GE decodes to
    // HV_R64.
    const NumberCase cases[] = {
        // 11 22 33 44 under each swap; Swap DWords does not apply to 4-byte elements.
        {"dword", 4, 0, 0, {0x11, 0x22, 0x33, 0x44}, {0x11223344}, HV_U32},
        {"dword", 4, 1, 0, {0x11, 0x22, 0x33, 0x44}, {0x22114433}, HV_U32},
        {"dword", 4, 2, 0, {0x11, 0x22, 0x33, 0x44}, {0x33441122}, HV_U32},
        {"dword", 4, 3, 0, {0x11, 0x22, 0x33, 0x44}, {0x44332211}, HV_U32},
        {"dword", 4, 4, 0, {0x11, 0x22, 0x33, 0x44}, {0x11223344}, HV_U32},
        {"dword", 4, 7, 0, {0x11, 0x22, 0x33, 0x44}, {0x44332211}, HV_U32},
        // 2-byte elements take Swap Bytes only.
        {"word", 2, 0, 0, {0x12, 0x34}, {0x1234}, HV_U16},
        {"word", 2, 1, 0, {0x12, 0x34}, {0x3412}, HV_U16},
        {"word", 2, 6, 0, {0x12, 0x34}, {0x1234}, HV_U16},
        {"int16", 2, 0, 0, {0xFF, 0xFE}, {-2}, HV_I16},
        {"int32", 4, 3, 0, {0xFE, 0xFF, 0xFF, 0xFF}, {-2}, HV_I32},
        {"char", 1, 7, 0, {0xFF, 0x7F}, {-1, 127}, HV_I8},
        {"int8", 1, 0, 0, {0x80}, {-128}, HV_I8},
        {"byte", 1, 1, 0, {0xFF, 0x01}, {255, 1}, HV_U8},
        // 1.0 in every word and byte order.
        {"float", 4, 0, 0, {0x3F, 0x80, 0x00, 0x00}, {1.0}, HV_R32},
        {"float", 4, 2, 0, {0x00, 0x00, 0x3F, 0x80}, {1.0}, HV_R32},
        {"float", 4, 3, 0, {0x00, 0x00, 0x80, 0x3F}, {1.0}, HV_R32},
        {"double", 8, 0, 0, {0x3F, 0xF0, 0, 0, 0, 0, 0, 0}, {1.0}, HV_R64},
        {"double", 8, 7, 0, {0, 0, 0, 0, 0, 0, 0xF0, 0x3F}, {1.0}, HV_R64},
        {"double", 8, 4, 0, {0, 0, 0, 0, 0x3F, 0xF0, 0, 0}, {1.0}, HV_R64},
        {"float_GE", 4, 0, 0, {0xF8, 0x00, 0x01, 0x00}, {1.0}, HV_R64},
        {"float_GE", 4, 2, 0, {0x01, 0x00, 0xF8, 0x00}, {1.0}, HV_R64},
        {"float_GE", 4, 0, 0, {0x06, 0x00, 0x06, 0x1A}, {1562.0 * 64}, HV_R64},
        {"float_GE", 4, 0, 0, {0xFF, 0xFF, 0xFF, 0xFF}, {-0.5}, HV_R64},
        // BCD: the hexadecimal digits read as a decimal number, up to the first digit above 9.
        {"BCD", 2, 0, 0, {0x12, 0x34}, {1234}, HV_U16},
        {"BCD", 2, 0, 0, {0x12, 0xAB}, {12}, HV_U16},
        {"BCD", 2, 1, 0, {0x34, 0x12}, {1234}, HV_U16},
        {"BCD", 2, 6, 0, {0x12, 0x34}, {1234}, HV_U16},
        {"BCD", 4, 0, 0, {0x12, 0x34, 0x56, 0x78}, {12345678}, HV_U32},
        {"BCD", 4, 2, 0, {0x56, 0x78, 0x12, 0x34}, {12345678}, HV_U32},
        // Coils, least significant bit first.
        {"bit", 0, 0, 0, {0x05, 0x02}, {1, 0, 1, 0, 0, 0, 0, 0, 0, 1}, HV_R64},
        // Bit mask: bit n-1 of the element; a bit beyond the width reads as 0.
        {"word", 2, 0, 3, {0x00, 0x04}, {1}, HV_U16},
        {"word", 2, 0, 2, {0x00, 0x04}, {0}, HV_U16},
        {"int16", 2, 0, 16, {0x80, 0x00}, {1}, HV_I16},
        {"int16", 2, 0, 17, {0xFF, 0xFF}, {0}, HV_I16},
        {"dword", 4, 3, 32, {0x00, 0x00, 0x00, 0x80}, {1}, HV_U32},
        {"BCD", 2, 0, 1, {0x12, 0x35}, {1}, HV_U16},
        // Past the received bytes every byte reads as 0.
        {"dword", 4, 0, 0, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66}, {0x11223344, 0x55660000}, HV_U32},
        {"double", 8, 0, 0, {}, {0.0}, HV_R64},
        // Type names in any case.
        {"WORD", 2, 0, 0, {0x00, 0x07}, {7}, HV_U16},
        {"Float", 4, 0, 0, {0x3F, 0x80, 0x00, 0x00}, {1.0}, HV_R32},
    };
    // The trace labels any failure with the type, swap options and bit number of the case.
    for (const NumberCase& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " swaps " + std::to_string(c.swaps) + " bit " + std::to_string(c.bitNumber));
        // For bit requests the size is 0, and the count alone sets how many coils are read.
        ModbusRequest request = Request(c.type, c.size, uint16_t(c.expected.size()), c.swaps);
        request.bitNumber = c.bitNumber;
        ASSERT_EQ(Decode(request, c.bytes), ZS_OK);
        for (uint16_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_EQ(Number(value(), i), c.expected[i]) << "element " << i;
            EXPECT_EQ(ElementType(value(), i), c.elementType) << "element " << i;
        }
    }
    // No successful decode may leave an entry in the history.
    EXPECT_TRUE(TakeHistory().empty());
}

TEST_F(GetValueTest, ElementsStartAtTheStartOffset)
{
    // Start 2 skips AA BB, so the first word is 0x1234.
    ASSERT_EQ(Decode(Request("word", 2, 2), {0xAA, 0xBB, 0x12, 0x34, 0x56, 0x78}, 2), ZS_OK);
    EXPECT_EQ(Number(value(), 0), 0x1234);
    EXPECT_EQ(Number(value(), 1), 0x5678);
    // With start 1 the coils begin at byte 0x04, whose third bit is set, so element 2 is 1.
    ASSERT_EQ(Decode(Request("bit", 0, 3), {0xFF, 0x04}, 1), ZS_OK);
    EXPECT_EQ(Number(value(), 2), 1.0);
}

// The third argument of Request here is the count. These floats are read in the default byte
// order.
TEST_F(GetValueTest, FloatSpecialPatterns)
{
    // A denormal is delivered as zero with a warning; negative zero keeps its sign.
    ASSERT_EQ(Decode(Request("float", 4, 1), {0x00, 0x00, 0x00, 0x01}), ZS_OK);
    EXPECT_EQ(Number(value(), 0), 0.0);
    // The denormal becomes a positive zero.
    EXPECT_FALSE(std::signbit(Number(value(), 0)));
    EXPECT_TRUE(Logged("Warning: denormalized float number! Returning zero."));
    ASSERT_EQ(Decode(Request("float", 4, 1), {0x80, 0x00, 0x00, 0x00}), ZS_OK);
    EXPECT_TRUE(std::signbit(Number(value(), 0)));
    // The denormal warning is only logged and adds nothing to the history.
    EXPECT_TRUE(TakeHistory().empty());

    struct Failure {
        Bytes bytes;
        const char* message;
    };
    const Failure failures[] = {
        {{0x7F, 0x80, 0x00, 0x00}, "ERROR: received INF float number!"},
        {{0xFF, 0x80, 0x00, 0x00}, "ERROR: received INF float number!"},
        {{0x7F, 0xC0, 0x00, 0x00}, "ERROR: received NaN (not a number) float value!"},
        {{0x7F, 0x80, 0x00, 0x01}, "ERROR: received NaN (not a number) float value!"},
    };
    // INF patterns have every exponent bit set and a zero mantissa. NaN patterns have every
    // exponent bit set and any mantissa bit set.
    for (const Failure& f : failures) {
        SCOPED_TRACE(f.message);
        // The special pattern in the second element ends the whole conversion.
        Bytes bytes = {0x3F, 0x80, 0x00, 0x00};
        bytes.insert(bytes.end(), f.bytes.begin(), f.bytes.end());
        // The first element, 1.0, is valid, yet the bad second element makes the whole call return
        // ZE_FAIL.
        EXPECT_EQ(Decode(Request("float", 4, 2), bytes), ZE_FAIL);
        EXPECT_TRUE(Logged(f.message));
        EXPECT_EQ(TakeHistory(), std::vector<std::string>{std::string("2:") + f.message});
    }
}

// Worked example with size 5 and swaps 1: 62 61 00 63 00 becomes 61 62 63 00 00 after the pairs
// are exchanged, then is cut at the zero to give "abc". With size 4 and only two bytes, the
// missing bytes read as zero and give "ab". Size 3 over six bytes gives two fields, "abc" and "x",
// where "x" is cut at its zero. Size 0 gives empty strings.
TEST_F(GetValueTest, StringsAreCutAtTheFirstZeroAfterTheSwapOptions)
{
    struct Case {
        int32_t size;
        unsigned swaps;
        Bytes bytes;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {5, 0, {0x61, 0x62, 0x63, 0x00, 0x00}, {"abc"}},
        {5, 1, {0x62, 0x61, 0x00, 0x63, 0x00}, {"abc"}},
        {4, 2, {'c', 'd', 'a', 'b'}, {"abcd"}},
        {8, 7, {'h', 'g', 'f', 'e', 'd', 'c', 'b', 'a'}, {"abcdefgh"}},
        {3, 0, {'a', 'b', 'c', 'x', 0, 'y'}, {"abc", "x"}},
        {4, 0, {'a', 'b'}, {"ab"}},
        {0, 0, {'a'}, {"", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("size " + std::to_string(c.size) + " swaps " + std::to_string(c.swaps));
        ASSERT_EQ(Decode(Request("string", c.size, uint16_t(c.expected.size()), c.swaps), c.bytes), ZS_OK);
        for (uint16_t i = 0; i < c.expected.size(); ++i)
            EXPECT_EQ(Text(value(), i), c.expected[i]);
    }
    // The largest field fills the working buffer up to its terminator.
    Bytes longest(254, 'z');
    // Size 254 is accepted, so the working buffer holds 254 characters plus the terminator.
    ASSERT_EQ(Decode(Request("string", 254, 1), longest), ZS_OK);
    EXPECT_EQ(Text(value(), 0), std::string(254, 'z'));
}

TEST_F(GetValueTest, StringSizesBeyondTheWorkingBufferAreRefused)
{
    // Sizes 255, 1000 and -1 are all refused with ZE_UNEXPECTED. The message is both logged and
    // recorded in the history.
    for (int32_t size : {255, 1000, -1}) {
        SCOPED_TRACE(size);
        EXPECT_EQ(Decode(Request("string", size, 1), Bytes(300, 'a')), ZE_UNEXPECTED);
        const std::string message =
            "CModbusLayer::GetValue error: invalid data type size for string (" + std::to_string(size) + ")!";
        EXPECT_TRUE(Logged(message));
        EXPECT_EQ(TakeHistory(), std::vector<std::string>{"6:" + message});
    }
}

// GenTime with swaps 7 acts as Swap Bytes alone. UTC64d 3F F8 00… is the double 1.5, which gives 1
// second and 500 milliseconds. UTC32 splits eight bytes into two 4-byte elements, and with swaps
// 1, 00 00 01 00 becomes 00 00 00 01, which is 1 second.
TEST_F(GetValueTest, TimeFormats)
{
    const HVTIME endOf2010 = TimeOf(2010, 12, 31, 23, 59, 59, 999);
    struct Case {
        const char* type;
        int32_t size;
        unsigned swaps;
        Bytes bytes;
        std::vector<HVTIME> expected;
    };
    const Case cases[] = {
        {"GenTime", 8, 0, {0x07, 0xDA, 0x1F, 0x0C, 0x17, 0x3B, 0xEF, 0xE7}, {endOf2010}},
        // GenTime takes Swap Bytes on each byte pair and ignores the other options.
        {"GenTime", 8, 7, {0xDA, 0x07, 0x0C, 0x1F, 0x3B, 0x17, 0xE7, 0xEF}, {endOf2010}},
        {"GenTime",
         8,
         0,
         {0x07, 0xDA, 0x1F, 0x0C, 0x17, 0x3B, 0xEF, 0xE7, 0x07, 0xDB, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00},
         {endOf2010, TimeOf(2011, 1, 1, 0, 0, 0, 0)}},
        {"Sp_time", 8, 0, {0x00, 0x0A, 0x0C, 0x1F, 0x17, 0x3B, 0xEA, 0x5F}, {endOf2010}},
        {"Sp_time", 8, 3, {0x1F, 0x0C, 0x0A, 0x00, 0x5F, 0xEA, 0x3B, 0x17}, {endOf2010}},
        {"UTC64d", 8, 0, {0x3F, 0xF8, 0, 0, 0, 0, 0, 0}, {HVTIME{1, 500}}},
        {"UTC64d", 8, 7, {0, 0, 0, 0, 0, 0, 0xF8, 0x3F}, {HVTIME{1, 500}}},
        {"UTC32", 4, 0, {0x00, 0x00, 0x00, 0x01, 0x4D, 0x1E, 0x6F, 0x7F}, {HVTIME{1, 0}, HVTIME{0x4D1E6F7F, 0}}},
        {"UTC32", 4, 1, {0x00, 0x00, 0x01, 0x00}, {HVTIME{1, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " swaps " + std::to_string(c.swaps));
        ASSERT_EQ(Decode(Request(c.type, c.size, uint16_t(c.expected.size()), c.swaps), c.bytes), ZS_OK);
        for (uint16_t i = 0; i < c.expected.size(); ++i) {
            const HVTIME time = Time(value(), i);
            EXPECT_EQ(time.seconds, c.expected[i].seconds) << "element " << i;
            EXPECT_EQ(time.milliseconds, c.expected[i].milliseconds) << "element " << i;
            EXPECT_EQ(ElementType(value(), i), HV_TIME);
        }
    }
    // The double's seconds are rounded to the nearest millisecond.
    double seconds = 1293839999.999;
    uint64_t pattern;
    std::memcpy(&pattern, &seconds, sizeof pattern);
    Bytes bytes;
    // The bytes are written most significant first to match the default byte order, since the
    // third Request argument is the count, not the swap options.
    for (int shift = 56; shift >= 0; shift -= 8)
        bytes.push_back(uint8_t(pattern >> shift));
    ASSERT_EQ(Decode(Request("UTC64d", 8, 1), bytes), ZS_OK);
    EXPECT_EQ(Time(value(), 0).seconds, endOf2010.seconds);
    EXPECT_EQ(Time(value(), 0).milliseconds, 999u);
}

// status is the expected return code and logged says whether the message reaches the log. An empty
// history field means no history entry. All cases use size 8 and count 1.
TEST_F(GetValueTest, TimeFailures)
{
    struct Case {
        const char* type;
        Bytes bytes;
        int32_t status;
        const char* message;
        const char* history; // "" when the message is not recorded
        bool logged;
    };
    // A seven-byte GenTime returns ZE_UNEXPECTED with a history entry but no log line. A month
    // byte of 0x0D fails with ZE_FAIL. Sp_time errors are logged but not recorded, while UTC64d
    // NaN and negative values are both logged and recorded.
    const Case cases[] = {
        {"GenTime",
         {0x07, 0xDA, 0x1F, 0x0C, 0x17, 0x3B, 0xEF},
         ZE_UNEXPECTED,
         "Internal Error - please contact the Varnex support!",
         "6:Internal Error - please contact the Varnex support!",
         false},
        {"GenTime",
         {0x07, 0xDA, 0x1F, 0x0D, 0x17, 0x3B, 0xEF, 0xE7},
         ZE_FAIL,
         "ERROR: invalid GenTime value received (2010/13/31 23:59:59.999)!",
         "2:ERROR: invalid GenTime value received (2010/13/31 23:59:59.999)!",
         true},
        {"Sp_time",
         {0x00, 0x0A, 0x00, 0x1F, 0x17, 0x3B, 0xEA, 0x5F},
         ZE_FAIL,
         "ERROR - invalid Sepam time received: 2010/00/31 23:59:59.999",
         "",
         true},
        {"Sp_time",
         {0x00, 0x0A, 0x0C, 0x1F, 0x17, 0x3B, 0xEA, 0x60},
         ZE_FAIL,
         "ERROR - invalid Sepam time received: 2010/12/31 23:59:60.000",
         "",
         true},
        {"UTC64d",
         {0x7F, 0xF8, 0, 0, 0, 0, 0, 0},
         ZE_FAIL,
         "ERROR: invalid UTC64d value received (nan)!",
         "2:ERROR: invalid UTC64d value received (nan)!",
         true},
        {"UTC64d",
         {0xBF, 0xF0, 0, 0, 0, 0, 0, 0},
         ZE_FAIL,
         "ERROR: invalid UTC64d value received (-1)!",
         "2:ERROR: invalid UTC64d value received (-1)!",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(Decode(Request(c.type, 8, 1), c.bytes), c.status);
        EXPECT_EQ(Logged(c.message), c.logged);
        const std::vector<std::string> expected =
            *c.history != '\0' ? std::vector<std::string>{c.history} : std::vector<std::string>{};
        EXPECT_EQ(TakeHistory(), expected);
    }
}

// All of these return ZE_UNEXPECTED: known types that cannot be decoded as values, an unknown
// name, and BCD sizes 3 and 8. The unknown name records two entries, the lookup failure and then
// the invalid type.
TEST_F(GetValueTest, TypesThatCannotBeDecodedAreRefused)
{
    struct Case {
        const char* type;
        int32_t size;
        std::vector<std::string> history;
    };
    const Case cases[] = {
        {"GE_events", 0, {"6:CModbusLayer::GetValue error: invalid data type(\"GE_events\")!"}},
        {"Multibit", 0, {"6:CModbusLayer::GetValue error: invalid data type(\"Multibit\")!"}},
        {"SP_events", 0, {"6:CModbusLayer::GetValue error: invalid data type(\"SP_events\")!"}},
        {"nosuch",
         2,
         {"6:ERROR: type \"nosuch\" not found(3)!", "6:CModbusLayer::GetValue error: invalid data type(\"nosuch\")!"}},
        {"BCD", 3, {"6:CModbusLayer::GetValue error: invalid data type size for BCD (3)!"}},
        {"BCD", 8, {"6:CModbusLayer::GetValue error: invalid data type size for BCD (8)!"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(Decode(Request(c.type, c.size, 1), Bytes(8, 0x11)), ZE_UNEXPECTED);
        for (const std::string& entry : c.history)
            EXPECT_TRUE(Logged(entry.substr(2)));
        EXPECT_EQ(TakeHistory(), c.history);
    }
}

TEST_F(GetValueTest, AValueTooSmallForTheCountFailsInsteadOfPassing)
{
    ValueRef small(NewValueArray(1));
    DataBuffer data;
    Fill(data, {0x00, 0x01, 0x00, 0x02});
    // Count 2 into a one-element array fails with ZE_UNEXPECTED, yet element 0 already holds the
    // first word.
    EXPECT_EQ(casts().GetValue(Request("word", 2, 2), data, small.Get(), 0, 0), ZE_UNEXPECTED);
    EXPECT_EQ(Number(small.Get(), 0), 1.0);
    // A zero value handle gives ZE_POINTER.
    EXPECT_EQ(casts().GetValue(Request("word", 2, 1), data, 0, 0, 0), ZE_POINTER);
}

TEST_F(GetValueTest, SepamTimeAsSecondsForTheEventReader)
{
    DataBuffer data;
    // The 0xEE byte is skipped by the offset of 1 passed below.
    Fill(data, {0xEE, 0x00, 0x0A, 0x0C, 0x1F, 0x17, 0x3B, 0xEA, 0x5F});
    double seconds = 0;
    ASSERT_EQ(casts().SpTimeToSeconds(data, 1, 0, seconds), ZS_OK);
    const HVTIME expected = TimeOf(2010, 12, 31, 23, 59, 59, 999);
    // The result is whole seconds plus the milliseconds as a fraction.
    EXPECT_DOUBLE_EQ(seconds, expected.seconds + 0.999);
    Fill(data, {0x00, 0x0A, 0x0D, 0x1F, 0x17, 0x3B, 0xEA, 0x5F});
    // Month byte 0x0D is refused with ZE_FAIL, and its error is recorded in the history.
    EXPECT_EQ(casts().SpTimeToSeconds(data, 0, 0, seconds), ZE_FAIL);
    EXPECT_EQ(TakeHistory(),
              std::vector<std::string>{"2:ERROR converting time: invalid Sepam Time received from device "
                                       "(2010/13/31 23:59:59.999)!"});
}

} // namespace
