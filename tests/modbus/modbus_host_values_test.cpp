// Writes whose values cannot be written as the operation's type, and requests for nothing,
// are refused before anything goes on the wire.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "modbus_host_fixture.h"

using namespace testing_support;

namespace {

// Turns the error history on, so each refused request must leave exactly one history entry, which
// TakeHistory returns.
const std::map<std::string, uint32_t> kHistory = {{"ModiconModbus.EnableErrorHistory", 1}};

// The host's operations and an int16 one (operation 15).
std::string OperationsWithInt16()
{
    // The line is inserted just before the [End] marker so that it falls inside the operations
    // text; if the marker were absent, find would return npos and std::string::insert would throw
    // std::out_of_range.
    std::string text = kHostOperations;
    text.insert(text.find("[End]"), "Function: 15 Read: 3 Write: 16 Type: int16 Size: 2 FrameOrder: 0 ByteOrder: 0 "
                                    "WordOrder: 0 DWordOrder: 0\n");
    return text;
}

HVALUE Numbers(std::initializer_list<double> numbers)
{
    HVALUE v = hvCreate();
    // Each number becomes an R64 element in list order, so element i of the value holds the i-th
    // number given.
    hvMakeArray(v, HV_R64, static_cast<uint16_t>(numbers.size()));
    uint16_t i = 0;
    for (double x : numbers)
        hvSetElemR64(v, i++, x);
    return v;
}

HVALUE Text(const char* text)
{
    HVALUE v = hvCreate();
    hvSetStr(v, text);
    return v;
}

HVALUE EmptyList()
{
    HVALUE v = hvCreate();
    // A list with zero elements differs from the untyped value hvCreate gives, yet both are
    // expected to be refused as having 0 elements.
    hvMakeArray(v, HV_LIST, 0);
    return v;
}

// One write that must be refused: operation number (n2), count written, value to write, and the
// expected log text, which gets the range suffix unless it ends in '!'.
struct BadWrite {
    const char* name;
    uint16_t n2, count;
    HVALUE value;
    const char* message;
};

TEST_F(ModbusHostTest, ValuesThatCannotBeWrittenAreRefusedBeforeSending)
{
    // Appended to every expected message that does not end in '!', so the table keeps only the
    // part that differs per case.
    const char* const kRange = " (not a number, or outside the type's range)!";
    // A value of 0 marks the generated case, whose value is built in the loop: a split write of
    // 200 words whose only bad element is the last one.
    const BadWrite cases[] = {
        {"text to a word", 1, 1, Text("abc"), "ERROR: value 'abc' of element 0 cannot be written as word"},
        {"NaN to a word", 1, 1, Numbers({std::numeric_limits<double>::quiet_NaN()}),
         "ERROR: value 'nan' of element 0 cannot be written as word"},
        {"1e30 to a word", 1, 1, Numbers({1e30}), "ERROR: value '1e+30' of element 0 cannot be written as word"},
        {"null to a word", 1, 1, hvCreate(),
         "ERROR: the value written has 0 elements, element 0 is missing (1 written from element 0)!"},
        {"empty list to a word", 1, 1, EmptyList(),
         "ERROR: the value written has 0 elements, element 0 is missing (1 written from element 0)!"},
        {"70000 to an int16", 15, 1, Numbers({70000}), "ERROR: value '70000' of element 0 cannot be written as int16"},
        {"block of 10 with 3 values", 1, 10, Numbers({1, 2, 3}),
         "ERROR: the value written has 3 elements, element 3 is missing (10 written from element 0)!"},
        {"coils with NaN", 6, 2, Numbers({1, std::numeric_limits<double>::quiet_NaN()}),
         "ERROR: value 'nan' of element 1 cannot be written as Multibit"},
        {"split write with a bad last value", 1, 200, 0, "ERROR: value '-1' of element 199 cannot be written as word"},
    };
    for (const BadWrite& c : cases) {
        SCOPED_TRACE(c.name);
        // The host is made again for each case and operation 15 loaded into its globals before the
        // write is tried.
        Make(kHistory);
        ASSERT_EQ(log_.globals()->Operations().Load(log_.globals(), OperationsWithInt16(), false), ZS_OK);
        HVALUE value = c.value;
        // For count 200, the value gets elements 0 to 198 set to 1.0 and element 199 set to -1.0,
        // which is the element the expected message names.
        if (value == 0) {
            value = hvCreate();
            hvMakeArray(value, HV_R64, c.count);
            for (uint16_t i = 0; i < c.count; ++i)
                hvSetElemR64(value, i, i + 1 < c.count ? 1.0 : -1.0);
        }
        IORequest r{};
        r.version = 6;
        // One element is sent as a single-value write, more as a block write; count and blockSize
        // are kept equal.
        r.service = c.count == 1 ? ZSVC_WRITE_VALUE : ZSVC_WRITE_BLOCK;
        r.count = r.blockSize = c.count;
        r.n1 = 1, r.n2 = c.n2, r.n4 = 0;
        // Counts the driver messages already logged, so that only the messages this write adds are
        // compared.
        const size_t logged = log_.Messages("DRIVER").size();
        EXPECT_EQ(host_->Write(&r, value), ZE_INVALIDARG);
        EXPECT_TRUE(host_->layer->Sent().empty());
        std::string message = c.message;
        // Messages about missing elements end in '!' and are used as they are; for example 'value
        // 'abc' of element 0 cannot be written as word' gets ' (not a number, or outside the
        // type's range)!' appended.
        if (message.back() != '!')
            message += kRange;
        // The history entry is the message prefixed with '3 ', while the driver log gets the bare
        // message, exactly once.
        EXPECT_EQ(TakeHistory(), std::vector<std::string>{"3 " + message});
        EXPECT_EQ(DriverMessagesAfter(logged), std::vector<std::string>{message});
        hvRelease(value);
    }
}

// Unlike the integer cases above, writing NaN and infinity to operation 5 succeeds and one frame
// goes out.
TEST_F(ModbusHostTest, FloatsMayBeWrittenAsNaN)
{
    Make(kHistory);
    HVALUE value = Numbers({std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()});
    IORequest r{};
    r.version = 6;
    r.service = ZSVC_WRITE_BLOCK;
    r.count = r.blockSize = 2;
    r.n1 = 1, r.n2 = 5, r.n4 = 0;
    EXPECT_EQ(host_->Write(&r, value), ZS_OK);
    ASSERT_EQ(host_->layer->Sent().size(), 1u);
    const Bytes frame = host_->layer->Sent()[0];
    // Nine bytes come before the data, then eight data bytes for the two values of four bytes
    // each; bytes 7 to 14 are compared.
    ASSERT_EQ(frame.size(), 9u + 8u);
    EXPECT_EQ(Bytes(frame.begin() + 7, frame.begin() + 15), (Bytes{0x7F, 0xC0, 0x00, 0x00, 0x7F, 0x80, 0x00, 0x00}));
    // A successful write leaves nothing in the history.
    EXPECT_TRUE(TakeHistory().empty());
    hvRelease(value);
}

TEST_F(ModbusHostTest, RequestsForNothingAreRefusedBeforeSending)
{
    struct Case {
        const char* name;
        bool write;
        uint16_t n2;
        const char* message;
    };
    const Case cases[] = {
        {"read of 0 registers", false, 1, "ERROR: request of 0 registers (nothing to read or write)!"},
        {"write of 0 registers", true, 1, "ERROR: request of 0 registers (nothing to read or write)!"},
        {"read of 0 coils", false, 6, "ERROR: request of 0 bits (nothing to read or write)!"},
        {"write of 0 coils", true, 6, "ERROR: request of 0 bits (nothing to read or write)!"},
        {"read of 0 structures", false, 13, "ERROR: request of 0 registers (nothing to read or write)!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Make(kHistory);
        IORequest r{};
        r.version = 6;
        r.service = c.write ? ZSVC_WRITE_BLOCK : ZSVC_READ_BLOCK;
        r.count = r.blockSize = 0;
        r.n1 = 1, r.n2 = c.n2, r.n4 = 0;
        HVALUE value = Numbers({5});
        // Read and Write both refuse a count of 0 before sending; the message names bits for
        // operation 6 and registers for operations 1 and 13.
        EXPECT_EQ(c.write ? host_->Write(&r, value) : host_->Read(&r, value), ZE_INVALIDARG);
        EXPECT_TRUE(host_->layer->Sent().empty());
        EXPECT_EQ(TakeHistory(), std::vector<std::string>{std::string("3 ") + c.message});
        double x = 0;
        EXPECT_TRUE(hvGetElemR64(value, 0, &x) && x == 5); // the value is unchanged
        hvRelease(value);
    }
}

} // namespace
