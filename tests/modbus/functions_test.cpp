// The function objects: request PDUs, answer checks, capacities and the exception reporter.
#include <gtest/gtest.h>

#include "modbus_fixture.h"

using namespace testing_support;

namespace {

// Each case sends one request and compares the PDU that went out with the expected bytes. The PDU
// is the frame with its first byte (the slave address) and its last two bytes (the CRC) removed.
// For example, function 20 gives 0x14, a byte count of 7, reference type 6, file 9, record 3 and
// length 4.
TEST_F(FramingTest, RequestPdusOfEveryFunction)
{
    // Mode 0 selects the RTU framing, so each sent frame ends in a two-byte CRC that the
    // comparison below strips.
    Make(0);
    struct Case {
        uint32_t function;
        uint32_t dataKind;
        uint16_t start, quantity, file;
        Bytes data;
        Bytes pdu;
    };
    // Functions 61, 62 and 63 all go out as function code 0x41 followed by a subcode of 1, 2 and
    // 3. For function 15, ten coils pack into a byte count of 2.
    const Case cases[] = {
        {1, kDataBits, 0, 10, 0, {}, {0x01, 0x00, 0x00, 0x00, 0x0A}},
        {2, kDataBits, 0x1234, 16, 0, {}, {0x02, 0x12, 0x34, 0x00, 0x10}},
        {4, kDataRegisters, 1, 2, 0, {}, {0x04, 0x00, 0x01, 0x00, 0x02}},
        {7, kDataNone, 0, 0, 0, {}, {0x07}},
        {20, kDataRegisters, 3, 4, 9, {}, {0x14, 0x07, 0x06, 0x00, 0x09, 0x00, 0x03, 0x00, 0x04}},
        {63, kDataRegisters, 0x10, 2, 0, {}, {0x41, 0x03, 0x00, 0x10, 0x00, 0x02}},
        {5, kDataSingleCoil, 7, 1, 0, {0xFF, 0x00}, {0x05, 0x00, 0x07, 0xFF, 0x00}},
        {6, kDataRegisters, 7, 1, 0, {0x12, 0x34}, {0x06, 0x00, 0x07, 0x12, 0x34}},
        {15, kDataBits, 0, 10, 0, {0xFF, 0x03}, {0x0F, 0x00, 0x00, 0x00, 0x0A, 0x02, 0xFF, 0x03}},
        {16, kDataRegisters, 2, 1, 0, {0xAB, 0xCD}, {0x10, 0x00, 0x02, 0x00, 0x01, 0x02, 0xAB, 0xCD}},
        {21, kDataRegisters, 5, 1, 4, {0x01, 0x02}, {0x15, 0x09, 0x06, 0x00, 0x04, 0x00, 0x05, 0x00, 0x01, 0x01, 0x02}},
        {61, kDataNone, 0, 0, 0, {0x99}, {0x41, 0x01, 0x01}},
        {62, kDataNone, 0, 0, 0, {}, {0x41, 0x02, 0x01}},
    };
    // An empty answer means the scripted channel answers nothing, so the results of the calls are
    // ignored; only the sent frames are checked.
    answer_ = {};
    for (const Case& c : cases) {
        FunctionRequest r = Read(1, c.function, c.start, c.quantity);
        // Read sets the data kind from the function, and the case's own kind overrides it here.
        r.dataKind = c.dataKind;
        r.fileNumber = c.file;
        DataBuffer data, answer;
        data.Append(c.data.data(), c.data.size());
        // These functions carry data to the device and go through ExecuteWrite; the rest are reads
        // whose answer buffer stays unused.
        bool write = c.function == 5 || c.function == 6 || c.function == 15 || c.function == 16 || c.function == 21 ||
                     c.function == 61 || c.function == 62;
        if (write)
            framing_->ExecuteWrite(r, data);
        else
            framing_->ExecuteRead(r, answer);
        Bytes frame = LastSent();
        // This guards the slice below, which needs at least the address byte and two CRC bytes;
        // LastSent gives an empty frame when nothing was sent.
        ASSERT_GE(frame.size(), 3u) << c.function;
        EXPECT_EQ(Bytes(frame.begin() + 1, frame.end() - 2), c.pdu) << c.function;
    }
}

// Each case feeds a canned answer to one request and checks the result code and the newest
// error-history entry. For "coils, count 3", 10 coils need (10 + 7) / 8 = 2 data bytes but the
// answer claims 3. For "echo differs", the echoed last byte 35h differs from the sent 34h.
TEST_F(FramingTest, AnswerChecksOfTheFunctions)
{
    Make(0);
    struct Case {
        const char* what;
        uint32_t function;
        uint16_t quantity;
        Bytes data;
        Bytes answer; // without CRC
        int32_t result;
        const char* error;
    };
    // In "file lengths", the answer's length byte 6 disagrees with the file length byte 4. In
    // "meter status", the status byte 05 is not zero.
    const Case cases[] = {
        {"coils", 1, 10, {}, {0x01, 0x01, 0x02, 0xFF, 0x03}, ZS_OK, ""},
        {"coils, count 3",
         1,
         10,
         {},
         {0x01, 0x01, 0x03, 0xFF, 0x03, 0x00},
         ZE_FAIL,
         "2 ERROR: invalid byte count received (expected=2, received=3)"},
        {"registers, count 0",
         3,
         1,
         {},
         {0x01, 0x03, 0x00},
         ZE_FAIL,
         "2 ERROR: byte count = 0! Received PDU has no data field!"},
        {"echo", 6, 1, {0x12, 0x34}, {0x01, 0x06, 0x00, 0x00, 0x12, 0x34}, ZS_OK, ""},
        {"echo differs",
         6,
         1,
         {0x12, 0x34},
         {0x01, 0x06, 0x00, 0x00, 0x12, 0x35},
         ZE_FAIL,
         "2 ERROR: PDU received does not match PDU sent (4\xBA byte - 35h != 34h)!"},
        {"meter reset", 61, 0, {}, {0x01, 0x41, 0x01, 0x00}, ZS_OK, ""},
        {"meter status",
         61,
         0,
         {},
         {0x01, 0x41, 0x01, 0x05},
         ZE_FAIL,
         "7 GetPDUDataField ERROR: ABB Meter status byte not zero (status = 00000005)!"},
        {"meter read", 63, 1, {}, {0x01, 0x41, 0x03, 0x02, 0x00, 0x07}, ZS_OK, ""},
        {"exception status", 7, 0, {}, {0x01, 0x07, 0x6D}, ZS_OK, ""},
        {"file record", 20, 2, {}, {0x01, 0x14, 0x06, 0x05, 0x06, 0x00, 0x01, 0x00, 0x02}, ZS_OK, ""},
        {"file lengths",
         20,
         2,
         {},
         {0x01, 0x14, 0x06, 0x04, 0x06, 0x00, 0x01, 0x00, 0x02},
         ZE_FAIL,
         "2 GetPDUDataField ERROR: Resp length and file length do not match (6 \\ 4)!"},
        {"file write echo",
         21,
         1,
         {0x00, 0x07},
         {0x01, 0x15, 0x09, 0x06, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x07},
         ZS_OK,
         ""},
    };
    for (const Case& c : cases) {
        // A correct CRC is appended so that only the check under test can fail.
        answer_ = WithCrc(c.answer);
        FunctionRequest r = Read(1, c.function, 0, c.quantity);
        // The file number 1 matters only for functions 20 and 21; the file write echo carries file
        // 0x0001 back.
        r.fileNumber = 1;
        DataBuffer data, out;
        data.Append(c.data.data(), c.data.size());
        bool write = c.function == 6 || c.function == 21 || c.function == 61;
        int32_t result = write ? framing_->ExecuteWrite(r, data) : framing_->ExecuteRead(r, out);
        EXPECT_EQ(result, c.result) << c.what;
        // LastError drains the whole history, so the next case starts with an empty one; an empty
        // expected error leaves the message unchecked.
        std::string error = LastError();
        if (*c.error != '\0') {
            EXPECT_EQ(error, c.error) << c.what;
        }
    }
}

// Capacities in data bytes for a PDU size and function. For 253 bytes, removing the function code
// and byte count leaves 251 for bit reads and 250 for register reads, an even number. Function 16
// also spends address, quantity and count and ends at 246. A PDU of 5 is too small for function
// 16, which yields 0 rather than a negative count.
TEST(FunctionCapacity, DataBytesThatFitIntoOnePdu)
{
    struct Case {
        uint32_t pdu, function, bytes;
    };
    const Case cases[] = {{253, 1, 251},  {253, 2, 251},  {253, 3, 250},  {253, 4, 250}, {253, 63, 250}, {253, 15, 247},
                          {253, 16, 246}, {253, 20, 248}, {253, 21, 244}, {12, 3, 10},   {253, 5, 2},    {253, 6, 2},
                          {253, 7, 1},    {253, 61, 0},   {5, 3, 2},      {5, 16, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(ModbusHelpers::GetFuncExtraBytes(nullptr, c.pdu, c.function), c.bytes) << c.pdu << "/" << c.function;
}

TEST(ExceptionTexts, KnownAndUnknownCodes)
{
    EXPECT_STREQ(ModbusLayer::ExceptionText(2), "ILLEGAL DATA ADDRESS");
    EXPECT_STREQ(ModbusLayer::ExceptionText(11), "GATEWAY PROBLEM: TARGETED DEVICE FAILED TO RESPOND");
    // Code 9 has no text of its own and falls back to the generic one.
    EXPECT_STREQ(ModbusLayer::ExceptionText(9), "Unknown exception code");
}

// An exception stays visible until the status is read once after a later good answer.
TEST(ExceptionReporter, AnExceptionOutlivesOneGoodAnswer)
{
    ModbusLayer::CMBExceptionReporter reporter;
    HVALUE status = hvCreate();
    // The status read below returns the exception code followed by the four numbers given here
    // after the slave.
    reporter.SetRequestContext(5, 1, 2, 3, 4);
    reporter.ReportException(nullptr, 5, 3, 2, false);
    // The context of the good answer is recorded before ReportSuccess; it shows up with code 0
    // only on the second read.
    reporter.SetRequestContext(5, 7, 0, 9, 1);
    reporter.ReportSuccess(nullptr, 5);
    // The first read still returns the older exception {2, 1, 2, 3, 4}, although a good answer
    // came after it.
    ASSERT_EQ(reporter.ReadExceptionStatus(5, status, 5), ZS_OK);
    uint16_t v[5] = {};
    for (uint16_t i = 0; i < 5; ++i)
        ASSERT_TRUE(hvGetElemU16(status, i, &v[i]));
    EXPECT_EQ((std::vector<uint16_t>(v, v + 5)), (std::vector<uint16_t>{2, 1, 2, 3, 4}));
    // That read consumed the exception, so the pending good answer now appears.
    ASSERT_EQ(reporter.ReadExceptionStatus(5, status, 5), ZS_OK);
    for (uint16_t i = 0; i < 5; ++i)
        ASSERT_TRUE(hvGetElemU16(status, i, &v[i]));
    EXPECT_EQ((std::vector<uint16_t>(v, v + 5)), (std::vector<uint16_t>{0, 7, 0, 9, 1}));

    // Each slave keeps its own order: a good answer of slave 7 neither clears nor moves the
    // exception of slave 6, and slave 7's own exception goes after one read.
    const auto read = [&](uint16_t slave) {
        std::vector<uint16_t> out(5);
        EXPECT_EQ(reporter.ReadExceptionStatus(slave, status, 5), ZS_OK);
        for (uint16_t i = 0; i < 5; ++i)
            EXPECT_TRUE(hvGetElemU16(status, i, &out[i]));
        return out;
    };
    // Slave 6 gets an exception and slave 7 gets an exception followed by a good answer; the reads
    // below check that the two records stay apart.
    reporter.SetRequestContext(6, 1, 0, 100, 1);
    reporter.ReportException(nullptr, 6, 3, 2, false);
    reporter.SetRequestContext(7, 2, 0, 200, 1);
    reporter.ReportException(nullptr, 7, 3, 3, false);
    reporter.SetRequestContext(7, 2, 0, 201, 1);
    reporter.ReportSuccess(nullptr, 7);
    EXPECT_EQ(read(6), (std::vector<uint16_t>{2, 1, 0, 100, 1}));
    EXPECT_EQ(read(6), (std::vector<uint16_t>{2, 1, 0, 100, 1}));
    // The current record of slave 6 carries a nonzero time once an exception is stored.
    EXPECT_NE(reporter.Current(6).time, 0.0);
    EXPECT_EQ(read(7), (std::vector<uint16_t>{3, 2, 0, 200, 1}));
    EXPECT_EQ(read(7), (std::vector<uint16_t>{0, 2, 0, 201, 1}));
    // A new exception of a slave cancels its pending good answer.
    reporter.ReportException(nullptr, 7, 3, 4, false);
    // Sequence: exception, success, exception. The last exception cancels the success, so both
    // reads below report code 4.
    reporter.ReportSuccess(nullptr, 7);
    reporter.ReportException(nullptr, 7, 3, 4, false);
    EXPECT_EQ(read(7)[0], 4);
    EXPECT_EQ(read(7)[0], 4);

    // Writing clears or sets a slave's record; slaves above 255 have their own.
    HVALUE write = hvCreate();
    // The written array is code 4 followed by 11 and 12; the test expects the third element in n3
    // of slave 300's record, and slave 44 keeps code 0.
    hvMakeArray(write, HV_U16, 3);
    hvSetElemU16(write, 0, 4);
    hvSetElemU16(write, 1, 11);
    hvSetElemU16(write, 2, 12);
    reporter.WriteExceptionStatus(300, write);
    EXPECT_EQ(reporter.Current(300).code, 4);
    EXPECT_EQ(reporter.Current(300).n3, 12);
    EXPECT_EQ(reporter.Current(44).code, 0);
    hvRelease(write);
    hvRelease(status);
}

} // namespace
