// What the Modbus host refuses before anything goes on the wire (address validation, the
// request check in its order, requests beyond the address range, lists of structures from
// inside a structure), what it sends for slave addresses, split coil writes and structure
// requests, and the error history removed while it is read.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ostream>
#include <string>
#include <thread>

#include "log/trace_text.h"
#include "modbus_host_fixture.h"

using namespace testing_support;

namespace {

// The flag turns on the error history, so each refusal can also be checked as a history entry.
const std::map<std::string, uint32_t> kHistory = {{"ModiconModbus.EnableErrorHistory", 1}};

// map::insert keeps existing keys, so a case that sets EnableErrorHistory itself keeps its own
// value over kHistory's.
std::map<std::string, uint32_t> With(std::map<std::string, uint32_t> flags)
{
    flags.insert(kHistory.begin(), kHistory.end());
    return flags;
}

// A value of count numbers, all 123.
HVALUE Numbers(uint16_t count)
{
    // Every element is set to 123, a value the tests check afterwards to show that a refused
    // request wrote nothing into it.
    HVALUE v = hvCreate();
    hvMakeArray(v, HV_R64, count);
    for (uint16_t i = 0; i < count; ++i)
        hvSetElemR64(v, i, 123);
    return v;
}

// One refused request: the flags for a fresh host, the service and address fields, and the status
// and single driver message expected.
struct Refusal {
    const char* name;
    std::map<std::string, uint32_t> flags;
    bool write; // Write is called, else Read
    uint16_t service;
    uint16_t n1, n2, n3, n4, count;
    int32_t status;
    const char* message; // nullptr: refused without a message
};

const char* const kPairs = "ERROR: trying to access a 8 bit data type with 3 elements -> 8 bit data must be accessed "
                           "in pairs (see note in the driver manual)!";

TEST_F(ModbusHostTest, RequestsThatCannotBeRightAreRefusedWithTheirMessageBeforeSending)
{
    const auto from1 = With({{"ModiconModbus.Olderaddr", 1}});
    const auto cms = With({{"ModiconModbus.EnableCMSAddressing", 1}});
    const auto pdu2 = With({{"ModiconModbus.EnCustomizeMaxPDUSize", 1}, {"ModiconModbus.MaxPDUSize", 2}});
    const auto pdu6 = With({{"ModiconModbus.EnCustomizeMaxPDUSize", 1}, {"ModiconModbus.MaxPDUSize", 6}});
    const uint16_t R = ZSVC_READ_VALUE, RB = ZSVC_READ_BLOCK, W = ZSVC_WRITE_VALUE, WB = ZSVC_WRITE_BLOCK;
    // The cases are ordered so that when one request breaks several rules, only the rule checked
    // first is reported. For example, n2 600 with n1 256 reports n2; operation 3 written with a
    // 2-byte PDU reports the bit mask, not the PDU size. "9998 without history" uses no flags, so
    // reading the history block is refused while the history is off. "GE SOE write service" calls
    // Read with the write service.
    const Refusal cases[] = {
        // Address validation: N2, then N1, then N4.
        {"n2 0", kHistory, false, R, 1, 0, 0, 0, 1, ZE_INVALIDARG, nullptr},
        {"n2 501", kHistory, false, R, 1, 501, 0, 0, 1, ZE_INVALIDARG, "ERROR: invalid n2!"},
        {"n2 before n1", kHistory, false, R, 256, 600, 0, 0, 1, ZE_INVALIDARG, "ERROR: invalid n2!"},
        {"9998 without history", {}, false, RB, 0, 9998, 0, 0, 2, ZE_INVALIDARG, "ERROR: invalid n2!"},
        {"n1 256", kHistory, false, R, 256, 1, 0, 0, 1, ZE_INVALIDARG, "ERROR: invalid n1!"},
        {"n1 before n4", from1, false, R, 1256, 1, 0, 0, 1, ZE_INVALIDARG, "ERROR: invalid n1!"},
        {"n1 reserved", cms, false, R, 65535, 1, 0, 0, 1, ZE_INVALIDARG,
         "ERROR: invalid n1 - 65535 is a reserved address!"},
        {"n4 0 from 1", from1, true, W, 1, 1, 0, 0, 1, ZE_INVALIDARG,
         "ERROR: invalid n4 = 0 (address cannot be zero when using 'elements addressed from 1')!"},
        {"no operation", kHistory, false, R, 1, 99, 0, 0, 1, ZE_INVALIDARG,
         "Error: invalid n2 - no Modbus Operation = 99 configured!"},
        // The request check, in its order.
        {"sequence of events written", kHistory, true, W, 1, 9, 0, 0, 1, ZE_INVALIDARG,
         "ERROR: operation not supported for this tag!"},
        {"no write function before bit mask", kHistory, true, W, 1, 12, 0, 0, 1, ZE_INVALIDARG,
         "ERROR: operation does not allow writting!"},
        {"no read function", kHistory, false, R, 1, 8, 0, 0, 1, ZE_INVALIDARG,
         "ERROR: operation does not allow reading!"},
        {"broadcast read before pairs", kHistory, false, RB, 0, 2, 0, 0, 3, ZE_INVALIDARG,
         "ERROR: invalid slave address (broadcast is not supported in read commands)!"},
        {"8-bit pairs", kHistory, false, RB, 1, 2, 0, 0, 3, ZE_INVALIDARG, kPairs},
        {"odd bytes written", kHistory, true, WB, 1, 2, 0, 0, 2, ZE_INVALIDARG,
         "ERROR: trying to write an odd number of bytes (data type size = 1)! Bytes must be written in pairs (see "
         "note in the driver manual)."},
        {"bit mask written", kHistory, true, W, 1, 3, 4, 0, 1, ZE_INVALIDARG,
         "ERROR: bit mask enabled operations cannot be used for writing!"},
        {"bit mask with function 1", kHistory, false, R, 1, 4, 4, 0, 1, ZE_INVALIDARG,
         "ERROR: bit mask can only be used with modbus functions 3 and 4!"},
        {"function 07 skips the pairs", kHistory, false, RB, 1, 7, 0, 0, 3, ZE_INVALIDARG,
         "ERROR trying to read 3 elements: modbus function 07 can only read one status byte!"},
        {"PDU for registers read", pdu2, false, R, 1, 1, 0, 0, 1, ZE_INVALIDARG,
         "ERROR: PDU size too small to read registers! Please verify the PDU limit."},
        {"PDU for bits read", pdu2, false, R, 1, 6, 0, 0, 1, ZE_INVALIDARG,
         "ERROR: PDU size too small to read bits! Please verify the PDU limit."},
        {"PDU for registers written", pdu6, true, W, 1, 1, 0, 0, 1, ZE_INVALIDARG,
         "ERROR: PDU size too small to write registers! Please verify the PDU limit."},
        {"PDU for bits written", pdu6, true, W, 1, 6, 0, 0, 1, ZE_INVALIDARG,
         "ERROR: PDU size too small to write bits! Please verify the PDU limit."},
        {"bit mask before PDU", pdu2, true, W, 1, 3, 0, 0, 1, ZE_INVALIDARG,
         "ERROR: bit mask enabled operations cannot be used for writing!"},
        // Sequence-of-events reads: a record with the write service, a GE broadcast, and the
        // tables this build does not read.
        {"GE SOE write service", kHistory, false, W, 1, 9, 0, 0, 1, ZE_INVALIDARG,
         "ERROR: write operation not allowed for GE SOE tag!"},
        {"SP SOE write service", kHistory, false, W, 1, 10, 0, 0, 1, ZE_INVALIDARG,
         "ERROR: write operation not allowed for SP SOE tags!"},
        {"Gen SOE write service", kHistory, false, W, 1, 11, 0, 0, 1, ZE_INVALIDARG,
         "ERROR: write operation not allowed for Gen SOE tags!"},
        {"GE SOE broadcast", kHistory, false, R, 0, 9, 0, 0, 1, ZE_INVALIDARG,
         "ERROR: invalid slave address (broadcast not supported for read operations)!"},
        {"GE SOE read", kHistory, false, R, 1, 9, 0, 0, 1, ZE_NOTIMPL,
         "ERROR: GE SOE tables are not supported by this driver build!"},
        {"SP SOE read", kHistory, false, R, 1, 10, 0, 0, 1, ZE_NOTIMPL,
         "ERROR: SP SOE tables are not supported by this driver build!"},
        {"Gen SOE read", kHistory, false, R, 1, 11, 0, 0, 1, ZE_NOTIMPL,
         "ERROR: Gen SOE tables are not supported by this driver build!"},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh host so that flags and sent frames do not carry over from earlier
        // cases.
        Make(c.flags);
        // Driver messages logged before the request are counted so that only this case's messages
        // are compared.
        const size_t logged = log_.Messages("DRIVER").size();
        IORequest r{};
        r.version = 6;
        r.service = c.service;
        // Count equals block size, so the request covers the whole block from element 0.
        r.count = r.blockSize = c.count;
        r.n1 = c.n1, r.n2 = c.n2, r.n3 = c.n3, r.n4 = c.n4;
        HVALUE v = Numbers(c.count);
        EXPECT_EQ(c.write ? host_->Write(&r, v) : host_->Read(&r, v), c.status);
        EXPECT_TRUE(host_->layer->Sent().empty());
        double x = 0;
        EXPECT_TRUE(hvGetElemR64(v, c.count - 1, &x) && x == 123); // the value is unchanged
        hvRelease(v);
        const std::vector<std::string> expected =
            c.message != nullptr ? std::vector<std::string>{c.message} : std::vector<std::string>{};
        EXPECT_EQ(DriverMessagesAfter(logged), expected);
        // With the history disabled (the case with no flags), only the log message is checked;
        // history entries carry class 3 before the text.
        if (host_->ErrorHistoryEnabled()) {
            EXPECT_EQ(TakeHistory(), c.message != nullptr ? std::vector<std::string>{std::string("3 ") + c.message}
                                                          : std::vector<std::string>{});
        }
    }
}

// Where a request lies: start address and quantity of one frame.
struct Span {
    unsigned start, quantity;
    bool operator==(const Span& o) const { return start == o.start && quantity == o.quantity; }
    friend std::ostream& operator<<(std::ostream& os, const Span& s) { return os << s.start << "+" << s.quantity; }
};

struct Range {
    const char* name;
    bool from1;
    bool write;
    uint16_t n2, n4, element, count;
    // A refused request sends nothing, so its expected spans are empty.
    std::vector<Span> sent; // empty: refused with the message
    const char* message;
};

TEST_F(ModbusHostTest, RequestsStayWithinTheAddressRange)
{
    // Worked limits: 65411 + 125 = 65536, so 125 registers from 65411 end at 65535. A split read
    // of 250 goes as 125 from 65286 and 125 from 65411. Coil reads split at 2000, register writes
    // at 123, and coil writes at 1968, each ending exactly at 65535. Operation 5 with 32768
    // elements needs 65536 registers, so each element takes two. A block element adds to n4: 65400
    // + 135 = 65535.
    const Range cases[] = {
        {"read up to the last register", false, false, 1, 65411, 0, 125, {{65411, 125}}, nullptr},
        {"read one past it",
         false,
         false,
         1,
         65412,
         0,
         125,
         {},
         "ERROR: request of 125 registers from address 65412 goes beyond the address range 0 to 65535!"},
        {"split read up to the last register", false, false, 1, 65286, 0, 250, {{65286, 125}, {65411, 125}}, nullptr},
        {"split read one past it",
         false,
         false,
         1,
         65287,
         0,
         250,
         {},
         "ERROR: request of 250 registers from address 65287 goes beyond the address range 0 to 65535!"},
        {"more registers than 16 bits hold",
         false,
         false,
         5,
         0,
         0,
         32768,
         {},
         "ERROR: request of 65536 registers is too large (at most 65535 in one request)!"},
        {"block element at the last register", false, false, 1, 65400, 135, 1, {{65535, 1}}, nullptr},
        {"block element past it",
         false,
         false,
         1,
         65400,
         136,
         1,
         {},
         "ERROR: request of 1 registers from address 65536 goes beyond the address range 0 to 65535!"},
        {"split coil read up to the last coil", false, false, 6, 63535, 0, 2001, {{63535, 2000}, {65535, 1}}, nullptr},
        {"split coil read one past it",
         false,
         false,
         6,
         63536,
         0,
         2001,
         {},
         "ERROR: request of 2001 bits from address 63536 goes beyond the address range 0 to 65535!"},
        {"split write up to the last register", false, true, 1, 65290, 0, 246, {{65290, 123}, {65413, 123}}, nullptr},
        {"split write past it",
         false,
         true,
         1,
         65290,
         0,
         369,
         {},
         "ERROR: request of 369 registers from address 65290 goes beyond the address range 0 to 65535!"},
        {"split coil write up to the last coil", false, true, 6, 63535, 0, 2001, {{63535, 1968}, {65503, 33}}, nullptr},
        {"split coil write one past it",
         false,
         true,
         6,
         63536,
         0,
         2001,
         {},
         "ERROR: request of 2001 bits from address 63536 goes beyond the address range 0 to 65535!"},
        // Addressed from 1, address 65536 is the last one (sent as 65535).
        {"from 1 up to the last register", true, false, 1, 65412, 0, 125, {{65411, 125}}, nullptr},
        {"from 1 one past it",
         true,
         false,
         1,
         65413,
         0,
         125,
         {},
         "ERROR: request of 125 registers from address 65413 goes beyond the address range 1 to 65536!"},
    };
    for (const Range& c : cases) {
        SCOPED_TRACE(c.name);
        Make(With({{"ModiconModbus.Olderaddr", c.from1 ? 1 : 0}}));
        IORequest r{};
        r.version = 6;
        // Element nonzero selects the block-element service, a count of 1 the single value, and
        // anything else the block.
        r.service = c.element != 0 ? ZSVC_READ_BLOCK_ELEMENT : c.count == 1 ? ZSVC_READ_VALUE : ZSVC_READ_BLOCK;
        if (c.write)
            r.service = static_cast<uint16_t>((r.service & ~ZSVC_READ) | ZSVC_WRITE);
        r.count = c.count;
        // The block size is set to element plus count, so the requested elements end at the end of
        // the block.
        r.blockSize = static_cast<uint16_t>(c.element + c.count);
        r.element = c.element;
        r.n1 = 1, r.n2 = c.n2, r.n4 = c.n4;
        HVALUE v = Numbers(c.count);
        const int32_t status = c.write ? host_->Write(&r, v) : host_->Read(&r, v);
        std::vector<Span> sent;
        for (const Bytes& frame : host_->layer->Sent())
            sent.push_back({unsigned(frame[2] << 8 | frame[3]), unsigned(frame[4] << 8 | frame[5])});
        EXPECT_EQ(sent, c.sent);
        if (c.message == nullptr) {
            EXPECT_EQ(status, ZS_OK);
        } else {
            EXPECT_EQ(status, ZE_INVALIDARG);
            EXPECT_EQ(TakeHistory(), std::vector<std::string>{std::string("3 ") + c.message});
            double x = 0;
            // The value's first element keeps 123, so a refused read wrote nothing into it.
            EXPECT_TRUE(hvGetElemR64(v, 0, &x) && x == 123);
        }
        hvRelease(v);
    }
}

// Each case reads one element of operation 1 and compares the single frame sent. With CMS
// addressing, n1 1000 goes out as slave byte 0xFF, with E8h 03h after the function code and before
// the start address and quantity.
TEST_F(ModbusHostTest, SlaveAddressesOnTheWire)
{
    struct {
        const char* name;
        std::map<std::string, uint32_t> flags;
        uint16_t n1;
        Bytes frame;
    } cases[] = {
        // 1255 passes validation (1255 mod 1000 is below 256); one address byte carries its low byte.
        {"n1 1255", {}, 1255, WithCrc({0xE7, 0x03, 0x00, 0x00, 0x00, 0x01})},
        {"n1 1000 is the default slave",
         {{"ModiconModbus.DefaultSlaveAddress", 7}},
         1000,
         WithCrc({0x07, 0x03, 0x00, 0x00, 0x00, 0x01})},
        {"n1 1000 with CMS addressing",
         {{"ModiconModbus.DefaultSlaveAddress", 7}, {"ModiconModbus.EnableCMSAddressing", 1}},
         1000,
         WithCrc({0xFF, 0x03, 0xE8, 0x03, 0x00, 0x00, 0x00, 0x01})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Make(c.flags);
        HVALUE v = hvCreate();
        Read(c.n1, 1, 0, v);
        EXPECT_EQ(host_->layer->Sent(), std::vector<Bytes>{c.frame});
        // Each of these n1 values must pass validation without an invalid-n1 message.
        EXPECT_EQ(Count("ERROR: invalid n1!"), 0u);
        hvRelease(v);
    }
}

TEST_F(ModbusHostTest, TwoThousandAndOneCoilsAreWrittenAs1968And33)
{
    Make({});
    const uint16_t count = 2001;
    HVALUE v = hvCreate();
    hvMakeArray(v, HV_R64, count);
    // (2001 + 7) / 8 = 251 packed bytes. Every third coil is set, so the expected data bytes are
    // not all the same.
    Bytes packed((count + 7) / 8, 0);
    for (uint16_t i = 0; i < count; ++i) {
        const bool on = i % 3 == 0;
        hvSetElemR64(v, i, on ? 1 : 0);
        if (on)
            packed[i / 8] |= static_cast<uint8_t>(1u << (i % 8));
    }
    IORequest r{};
    r.version = 6;
    r.service = ZSVC_WRITE_BLOCK;
    r.count = r.blockSize = count;
    r.n1 = 1, r.n2 = 6, r.n4 = 0;
    ASSERT_EQ(host_->Write(&r, v), ZS_OK);
    // 1968 coils fill 246 bytes; the remaining 33 start at bit 0 of the next frame.
    Bytes first = {0x01, 0x0F, 0x00, 0x00, 0x07, 0xB0, 0xF6};
    // 1968 is 246 × 8, so the second frame's data is exactly the packed bytes from 246 on, with no
    // bit shifting.
    first.insert(first.end(), packed.begin(), packed.begin() + 246);
    Bytes second = {0x01, 0x0F, 0x07, 0xB0, 0x00, 0x21, 0x05};
    second.insert(second.end(), packed.begin() + 246, packed.end());
    EXPECT_EQ(host_->layer->Sent(), (std::vector<Bytes>{WithCrc(first), WithCrc(second)}));
    hvRelease(v);
}

std::vector<Span> SpansOf(const std::vector<Bytes>& frames)
{
    std::vector<Span> spans;
    for (const Bytes& frame : frames)
        spans.push_back({unsigned(frame[2] << 8 | frame[3]), unsigned(frame[4] << 8 | frame[5])});
    return spans;
}

// A tag of a structure operation of slave 1 at register 100; n3 is the structure count.
IORequest StructureTag(bool write, uint16_t n2, uint16_t element, uint16_t count, uint16_t n3)
{
    // This tag uses slave 1 and base register 100 in n4. The element and count select a part of
    // the block, and the block size is element plus count.
    IORequest r{};
    r.version = 6;
    r.service = write ? ZSVC_WRITE_BLOCK : ZSVC_READ_BLOCK;
    r.count = count;
    r.blockSize = static_cast<uint16_t>(element + count);
    r.element = element;
    r.n1 = 1, r.n2 = n2, r.n3 = n3, r.n4 = 100;
    return r;
}

// A structure value as "{elements}@timestamp", a list of them in brackets.
std::string StructureText(HVALUE v)
{
    // Lists, with or without the array bit, are printed item by item in brackets; any other value
    // is printed as its elements followed by its timestamp.
    if (hvGetType(v) == (HV_LIST | HV_ARRAY) || hvGetType(v) == HV_LIST) {
        std::string text = "[";
        uintptr_t position = 0;
        for (HVALUE item = hvListFirst(v, &position); item != 0; item = hvListNext(v, &position))
            text += (text.size() > 1 ? "," : "") + StructureText(item);
        return text + "]";
    }
    char timestamp[32];
    std::snprintf(timestamp, sizeof timestamp, "@%.0f", hvGetTimestamp(v));
    return ztrace::ValueText(v, ztrace::kNoPrefix | ztrace::kShortArrays).c_str() + std::string(timestamp);
}

// Reads of a tag from a slave whose register r holds r, once in one request and once split
// over PDUs of 12 bytes (5 registers of an answer): the frames sent and the value read.
class ModbusHostReadTest : public ModbusHostTest {
protected:
    void ExpectWholeAndSplit(const IORequest& tag, const std::vector<Span>& whole, const std::vector<Span>& split,
                             const char* value)
    {
        // The same tag is read twice on fresh hosts: once with the default PDU size, once with a
        // 12-byte PDU limit. The spans sent differ, but the value and the empty history must
        // match.
        for (const bool small : {false, true}) {
            SCOPED_TRACE(small ? "split" : "whole");
            if (small)
                Make(With({{"ModiconModbus.EnCustomizeMaxPDUSize", 1}, {"ModiconModbus.MaxPDUSize", 12}}));
            else
                Make(kHistory);
            host_->answer = NumberedSlaveAnswer;
            IORequest r = tag;
            HVALUE v = hvCreate();
            EXPECT_EQ(host_->Read(&r, v), ZS_OK);
            EXPECT_EQ(SpansOf(host_->layer->Sent()), small ? split : whole);
            EXPECT_EQ(StructureText(v), value);
            EXPECT_EQ(TakeHistory(), std::vector<std::string>{});
            hvRelease(v);
        }
    }
};

// Worked numbers: the dword at 101 is 101 × 65536 + 102 = 6619238. Six elements of P from element
// 0 are three structures, 9 registers from 100. Element 2 starts the second structure at 103.
// Element 3 is field b of structure 1, at 104. In the T list, element 2 is the second structure at
// 104, whose timestamp is 104 << 16 | 105 = 6815849.
TEST_F(ModbusHostReadTest, StructureReadsSplitOverSeveralRequestsKeepTheirData)
{
    // P { word a; dword b; } takes 3 registers, T { timestamp = UTC32; word a; word b; } 4
    // (read here as a list of two structures, each with its timestamp). Register r holds r,
    // so a dword at r is r << 16 | (r + 1). A PDU of 12 bytes carries 5 registers of an
    // answer; a split read gives what one request gives.
    struct {
        const char* name;
        uint16_t n2, element, count, structures;
        std::vector<Span> whole, split;
        const char* value;
    } cases[] = {
        {"structure 0", 13, 0, 6, 0, {{100, 9}}, {{100, 5}, {105, 4}}, "{100,6619238,103,6815849,106,7012460}@0"},
        {"structure 1", 13, 2, 6, 0, {{103, 9}}, {{103, 5}, {108, 4}}, "{103,6815849,106,7012460,109,7209071}@0"},
        {"inside structure 1", 13, 3, 4, 0, {{104, 6}}, {{104, 5}, {109, 1}}, "{6815849,106,7012460,109}@0"},
        {"T list", 14, 2, 2, 2, {{104, 8}}, {{104, 5}, {109, 3}}, "[{106,107}@6815849,{110,111}@7077997]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectWholeAndSplit(StructureTag(false, c.n2, c.element, c.count, c.structures), c.whole, c.split, c.value);
    }
}

TEST_F(ModbusHostTest, StructureWritesSendTheRegistersTheyCarry)
{
    // The value's elements are written once, whatever the structure count: the encoded
    // data and the quantity and byte count of the frame agree. The frames after the slave
    // address, before the CRC: 5 and 70000 at 100, 70000 at 104 (field b of the second
    // structure), and the timestamp 0x60000000, 1 and 2 at 100.
    const Bytes structureP = {0x10, 0x00, 0x64, 0x00, 0x03, 0x06, 0x00, 0x05, 0x00, 0x01, 0x11, 0x70};
    // Element 3 is field b of the second structure, 3 registers after 101, so it is written at 104
    // = 68h. 70000 goes out as 0001h and 1170h.
    const Bytes elementP = {0x10, 0x00, 0x68, 0x00, 0x02, 0x04, 0x00, 0x01, 0x11, 0x70};
    const Bytes structureT = {0x10, 0x00, 0x64, 0x00, 0x04, 0x08, 0x60, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x02};
    struct {
        const char* name;
        uint16_t n2, element, structures;
        std::vector<double> elements;
        double timestamp;
        Bytes pdu;
    } cases[] = {
        {"one structure", 13, 0, 0, {5, 70000}, 0, structureP},
        {"a structure count of 1", 13, 0, 1, {5, 70000}, 0, structureP},
        {"a structure count of 3", 13, 0, 3, {5, 70000}, 0, structureP},
        {"element 3, a structure count of 3", 13, 3, 3, {70000}, 0, elementP},
        {"a timestamp, a structure count of 2", 14, 0, 2, {1, 2}, 1610612736, structureT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Make(kHistory);
        const uint16_t count = static_cast<uint16_t>(c.elements.size());
        IORequest r = StructureTag(true, c.n2, c.element, count, c.structures);
        HVALUE v = hvCreate();
        hvMakeArray(v, HV_R64, count);
        for (uint16_t i = 0; i < count; ++i)
            hvSetElemR64(v, i, c.elements[i]);
        // The timestamp goes on the wire only for operation 14, whose structures start with a
        // UTC32 field; for P it is left at 0.
        hvSetTimestamp(v, c.timestamp);
        EXPECT_EQ(host_->Write(&r, v), ZS_OK);
        // The expected frame is the slave byte 1 followed by the case's PDU, with the CRC added.
        Bytes frame = {0x01};
        frame.insert(frame.end(), c.pdu.begin(), c.pdu.end());
        EXPECT_EQ(host_->layer->Sent(), std::vector<Bytes>{WithCrc(frame)});
        EXPECT_EQ(TakeHistory(), std::vector<std::string>{});
        hvRelease(v);
    }
}

// A structure count on a read needs the first element to begin a structure. With 2 elements per
// structure, element 1 and element 3 are refused and element 2 is accepted. Without a count, or
// for a write, the same elements are sent as one request.
TEST_F(ModbusHostTest, AListOfStructuresFromInsideAStructureIsRefusedBeforeSending)
{
    struct {
        const char* name;
        bool write;
        uint16_t n2, element, count, structures;
        const char* message; // nullptr: sent
    } cases[] = {
        {"a list from the second element", false, 13, 1, 2, 2,
         "ERROR: a structure count needs a first element at the start of a structure (element 1, 2 elements per "
         "structure)!"},
        {"a list with timestamps from the fourth element", false, 14, 3, 2, 1,
         "ERROR: a structure count needs a first element at the start of a structure (element 3, 2 elements per "
         "structure)!"},
        {"a list from the start of a structure", false, 13, 2, 2, 2, nullptr},
        {"no list, from the second element", false, 13, 1, 2, 0, nullptr},
        {"a write with a structure count, from the second element", true, 13, 1, 1, 2, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Make(kHistory);
        IORequest r = StructureTag(c.write, c.n2, c.element, c.count, c.structures);
        HVALUE v = Numbers(c.count);
        const int32_t status = c.write ? host_->Write(&r, v) : host_->Read(&r, v);
        if (c.message != nullptr) {
            EXPECT_EQ(status, ZE_INVALIDARG);
            EXPECT_TRUE(host_->layer->Sent().empty());
            EXPECT_EQ(TakeHistory(), std::vector<std::string>{std::string("3 ") + c.message});
            double x = 0;
            // The last element still holds 123, so the refused read wrote nothing into the value.
            EXPECT_TRUE(hvGetElemR64(v, c.count - 1, &x) && x == 123); // the value is unchanged
        } else {
            EXPECT_EQ(status, ZS_OK);
            EXPECT_EQ(host_->layer->Sent().size(), 1u);
            EXPECT_EQ(TakeHistory(), std::vector<std::string>{});
        }
        hvRelease(v);
    }
}

// One thread keeps adding errors and reading the history block while this thread switches the
// history off and on. Each read either succeeds or is refused; the test expects many successful
// reads and the history enabled at the end.
TEST_F(ModbusHostTest, TheErrorHistoryCanBeRemovedWhileItIsRead)
{
    Make(kHistory);
    std::atomic<bool> done{false};
    std::atomic<int> read{0};
    std::thread reader([&] {
        IORequest history{};
        history.version = 6;
        history.service = ZSVC_READ_BLOCK;
        history.count = history.blockSize = 2;
        // n2 9998 addresses the error history, read here as a block of two entries.
        history.n2 = 9998;
        HVALUE v = hvCreate();
        while (!done) {
            for (int i = 0; i < 3; ++i)
                ReportError(host_, false, 1, "an error to read");
            if (host_->Read(&history, v) == ZS_OK)
                ++read;
        }
        hvRelease(v);
    });
    // The history is removed and made again until the other thread has read it often.
    CConfigData& store = host_->Store();
    const auto start = std::chrono::steady_clock::now();
    int changes = 0;
    // The loop stops once both counts reach 3000, or after 5 seconds; after a timeout, the check
    // of read below fails.
    while ((read < 3000 || changes < 3000) && ElapsedMs(start) < 5000) {
        // ++changes % 2 alternates between 1 and 0, so each pass turns the history on or off and
        // announces the change.
        store.SetFlag("ModiconModbus.EnableErrorHistory", ++changes % 2);
        EXPECT_EQ(host_->ParameterChanged("ModiconModbus.EnableErrorHistory"), ZS_OK);
    }
    // The history is left on before the reader stops, which the final checks rely on.
    store.SetFlag("ModiconModbus.EnableErrorHistory", 1);
    EXPECT_EQ(host_->ParameterChanged("ModiconModbus.EnableErrorHistory"), ZS_OK);
    done = true;
    reader.join();
    EXPECT_GE(read.load(), 3000);
    EXPECT_TRUE(host_->ErrorHistoryEnabled());
    EXPECT_TRUE(log_.globals()->IsErrorHistoryEnabled());
}

// Worked cases: element 1 with count 2 covers bytes 1 and 2, which are the low byte of register
// 100 (100) and the high byte of register 101 (0), so registers 100 and 101 are read. Element 1
// with count 10 ends at byte 10, the high byte of register 105, so 6 registers are read, split
// into 5 and 1.
TEST_F(ModbusHostReadTest, BytesFromAnOddElementAreReadFromInsideTheirRegister)
{
    // Operation 2 reads bytes; register r holds 00h and the low byte of r, so bytes 2r and
    // 2r + 1 of the table from 100 are 00h and r. Element 1 is the second byte of register
    // 100: the request covers the registers that hold the elements, whole or split, and the
    // value begins at the element asked for.
    struct {
        const char* name;
        uint16_t element, count;
        std::vector<Span> whole, split;
        const char* value;
    } cases[] = {
        {"even element", 2, 2, {{101, 1}}, {{101, 1}}, "{0,101}@0"},
        {"odd element", 1, 2, {{100, 2}}, {{100, 2}}, "{100,0}@0"},
        {"odd element, split", 1, 10, {{100, 6}}, {{100, 5}, {105, 1}}, "{100,0,101,0,102,0,103,0,104,0}@0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectWholeAndSplit(StructureTag(false, 2, c.element, c.count, 0), c.whole, c.split, c.value);
    }
}

} // namespace
