// The driver as a host loads it, reading and writing real Modbus slaves (pymodbus and
// libmodbus) over a pseudo-terminal pair: RTU and ASCII.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "support/child_process.h"
#include "support/loaded_driver.h"
#include "support/pty_pair.h"
#include "support/temp_dir.h"

using namespace testing_support;

namespace {

const char* const kOperations =
    "[Functions]\n"
    "Function: 1 Read: 3 Write: 16 Type: word Size: 2 FrameOrder: 0 ByteOrder: 0 WordOrder: 0 DWordOrder: 0\n"
    "Function: 2 Read: 3 Write: 16 Type: dword Size: 4 FrameOrder: 0 ByteOrder: 0 WordOrder: 0 DWordOrder: 0\n"
    "Function: 3 Read: 3 Write: 16 Type: int16 Size: 2 FrameOrder: 0 ByteOrder: 0 WordOrder: 0 DWordOrder: 0\n"
    "Function: 4 Read: 3 Write: 16 Type: int32 Size: 4 FrameOrder: 0 ByteOrder: 0 WordOrder: 0 DWordOrder: 0\n"
    "Function: 5 Read: 3 Write: 16 Type: float Size: 4 FrameOrder: 0 ByteOrder: 0 WordOrder: 0 DWordOrder: 0\n"
    "Function: 6 Read: 1 Write: 15 Type: bit Size: 0 FrameOrder: 0 ByteOrder: 0 WordOrder: 0 DWordOrder: 0\n"
    "Function: 7 Read: 2 Write: 0 Type: bit Size: 0 FrameOrder: 0 ByteOrder: 0 WordOrder: 0 DWordOrder: 0\n"
    "Function: 8 Read: 4 Write: 0 Type: word Size: 2 FrameOrder: 0 ByteOrder: 0 WordOrder: 0 DWordOrder: 0\n"
    "Function: 9 Read: 3 Write: 6 Type: word Size: 2 FrameOrder: 0 ByteOrder: 0 WordOrder: 0 DWordOrder: 0\n"
    "Function: 10 Read: 1 Write: 5 Type: bit Size: 0 FrameOrder: 0 ByteOrder: 0 WordOrder: 0 DWordOrder: 0\n"
    "Function: 11 Read: 3 Write: 16 Type: float Size: 4 FrameOrder: 0 ByteOrder: 0 WordOrder: 1 DWordOrder: 0\n"
    "Function: 12 Read: 3 Write: 16 Type: double Size: 8 FrameOrder: 0 ByteOrder: 0 WordOrder: 0 DWordOrder: 0\n"
    "Function: 13 Read: 3 Write: 16 Type: BCD Size: 2 FrameOrder: 0 ByteOrder: 0 WordOrder: 0 DWordOrder: 0\n"
    "Function: 14 Read: 3 Write: 16 Type: string Size: 8 FrameOrder: 0 ByteOrder: 0 WordOrder: 0 DWordOrder: 0\n"
    "Function: 15 Read: 3 Write: 0 Type: word Size: 2 FrameOrder: 0 ByteOrder: 0 WordOrder: 0 DWordOrder: 0 "
    "UseBitMask: 1\n"
    "Function: 16 Read: 3 Write: 16 Type: word Size: 2 FrameOrder: 0 ByteOrder: 1 WordOrder: 0 DWordOrder: 0\n"
    "Function: 17 Read: 3 Write: 16 Type: TST Size: 0 FrameOrder: 0 ByteOrder: 0 WordOrder: 0 DWordOrder: 0\n"
    "Function: 18 Read: 7 Write: 0 Type: byte Size: 1 FrameOrder: 0 ByteOrder: 0 WordOrder: 0 DWordOrder: 0\n"
    "Function: 19 Read: 20 Write: 21 Type: word Size: 2 FrameOrder: 0 ByteOrder: 0 WordOrder: 0 DWordOrder: 0\n"
    "[End]\n";

// A structure with a timestamp: 2 registers of time, a word and a float.
const char* const kUserTypes = "struct TST { timestamp = UTC32; word a; float b; }";

struct Peer {
    const char* name;
    int mode; // 0 RTU, 1 ASCII
    bool pymodbus;
};

class SerialEndToEnd : public ::testing::TestWithParam<Peer> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(driver_.ok()) << dlerror();
        ASSERT_TRUE(pty_.Start());
        const Peer& p = GetParam();
        std::vector<std::string> args =
            p.pymodbus ? std::vector<std::string>{"/usr/bin/python3", PEERS_DIR "/pymodbus_slave.py",
                                                  "--framer",         p.mode == 1 ? "ascii" : "rtu",
                                                  "--device",         pty_.peerEnd()}
                       : std::vector<std::string>{LIBMODBUS_SLAVE, "rtu", pty_.peerEnd(), "1"};
        ASSERT_TRUE(peer_.Start(args)) << p.name;
    }
    void TearDown() override
    {
        driver_.StopComm(0, 0, 0, 0);
        driver_.SetSettingsHandle(0);
        if (settings_ != 0)
            hvRelease(settings_);
        peer_.Stop();
    }
    void StartDriver(uint32_t addressedFrom1 = 0, int32_t errorHistory = 0)
    {
        settings_ = MakeSettings({
            {"IO.Type", std::string("Serial")},
            {"IO.Serial.Device", pty_.driverEnd()},
            {"IO.Serial.Baudrate", 19200u},
            {"IO.TimeoutMs", 500u},
            // Slaves tell frames apart by the silence between them, also after a broadcast.
            {"IO.Serial.InterframeDelayMs", 20u},
            {"IO.RecoverEnable", 1},
            {"IO.Log.Enable", 1},
            {"IO.Log.Filename", log_.File("driver.log")},
            {"ModiconModbus.ModbusMode", GetParam().mode},
            {"ModiconModbus.Olderaddr", static_cast<int32_t>(addressedFrom1)},
            {"ModiconModbus.ConfigFile", std::string(kOperations)},
            {"ModiconModbus.UserTypesConfigFile", std::string(kUserTypes)},
            {"ModiconModbus.DefaultSlaveAddress", 1u},
            {"ModiconModbus.WaitSilenceOnError", 1},
            {"ModiconModbus.EnableErrorHistory", errorHistory},
        });
        driver_.SetSettingsHandle(settings_);
        ASSERT_EQ(driver_.StartComm(0, 0, 0, 0), 1);
    }
    // Reads count elements of operation op at address n4; the elements come back as numbers.
    std::vector<double> Read(uint16_t op, uint16_t n4, uint16_t count = 1, uint16_t n1 = 1, uint16_t n3 = 0)
    {
        return ReadNumbers(driver_, op, n4, count, n1, n3);
    }
    std::string ReadText(uint16_t op, uint16_t n4)
    {
        IORequest r = Tag(ZSVC_READ_VALUE, 1, op, 0, n4);
        HVALUE v = hvCreate();
        std::string out = "<failed>";
        const char* s = nullptr;
        if (driver_.IO(&r, v) == 1 && hvGetElemStr(v, 0, &s))
            out = s;
        hvRelease(v);
        return out;
    }
    // Writes the numbers (or a text) as elements of operation op at address n4.
    int16_t Write(uint16_t op, uint16_t n4, const std::vector<double>& values, uint16_t n1 = 1)
    {
        return WriteNumbers(driver_, op, n4, values, n1);
    }
    int16_t WriteText(uint16_t op, uint16_t n4, const char* text)
    {
        IORequest r = Tag(ZSVC_WRITE_VALUE, 1, op, 0, n4);
        HVALUE v = hvCreate();
        hvSetStr(v, text);
        int16_t result = driver_.IO(&r, v);
        hvRelease(v);
        return result;
    }
    std::string Log() const { return ReadFile(log_.File("driver.log")); }

    TempDir log_;
    LoadedDriver driver_{MODBUSDRV_PATH};
    PtyPair pty_;
    ChildProcess peer_;
    HVALUE settings_ = 0;
};

TEST_P(SerialEndToEnd, ReadsRegistersCoilsAndInputs)
{
    StartDriver();
    EXPECT_EQ(Read(1, 0), (std::vector<double>{1000}));
    EXPECT_EQ(Read(1, 5, 4), (std::vector<double>{1005, 1006, 1007, 1008}));
    EXPECT_EQ(Read(8, 3), (std::vector<double>{2003}));
    EXPECT_EQ(Read(6, 0, 5), (std::vector<double>{1, 0, 1, 0, 1}));
    EXPECT_EQ(Read(7, 1, 3), (std::vector<double>{0, 1, 0}));
    // Registers 10 and 11 hold 1010 and 1011: as one dword and one int32.
    EXPECT_EQ(Read(2, 10), (std::vector<double>{1010.0 * 65536 + 1011}));
    // 1010 is 3F2h: bit 1 is set, bit 0 is not.
    EXPECT_EQ(Read(15, 10, 1, 1, 1), (std::vector<double>{1}));
    EXPECT_EQ(Read(15, 10, 1, 1, 0), (std::vector<double>{0}));
    // Swapped bytes of 1000 (03E8h) read as E803h.
    EXPECT_EQ(Read(16, 0), (std::vector<double>{0xE803}));
    // The trace line of a read is in the log.
    EXPECT_NE(Log().find("Tag(1.1.0.0).ReadValue = ("), std::string::npos);
}

TEST_P(SerialEndToEnd, WritesAndReadsBackEveryType)
{
    StartDriver();
    EXPECT_EQ(Write(9, 100, {4321}), 1);
    EXPECT_EQ(Read(1, 100), (std::vector<double>{4321}));
    EXPECT_EQ(Write(1, 200, {1, 2, 3}), 1);
    EXPECT_EQ(Read(1, 200, 3), (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(Write(3, 210, {-1234}), 1);
    EXPECT_EQ(Read(3, 210), (std::vector<double>{-1234}));
    EXPECT_EQ(Write(4, 220, {-100000}), 1);
    EXPECT_EQ(Read(4, 220), (std::vector<double>{-100000}));
    EXPECT_EQ(Write(5, 230, {3.5}), 1);
    EXPECT_EQ(Read(5, 230), (std::vector<double>{3.5}));
    EXPECT_EQ(Write(11, 240, {-0.25}), 1);
    EXPECT_EQ(Read(11, 240), (std::vector<double>{-0.25}));
    EXPECT_NE(Read(5, 240), (std::vector<double>{-0.25})); // the swapped words differ on the wire
    EXPECT_EQ(Write(12, 250, {1e100}), 1);
    EXPECT_EQ(Read(12, 250), (std::vector<double>{1e100}));
    EXPECT_EQ(Write(13, 260, {1234}), 1);
    EXPECT_EQ(Read(1, 260), (std::vector<double>{0x1234}));
    EXPECT_EQ(WriteText(14, 270, "abc"), 1);
    EXPECT_EQ(ReadText(14, 270), "abc");
    EXPECT_EQ(Write(10, 1, {0}), 1);
    EXPECT_EQ(Read(6, 0, 3), (std::vector<double>{1, 0, 1}));
    EXPECT_EQ(Write(10, 1, {1}), 1);
    EXPECT_EQ(Read(6, 0, 3), (std::vector<double>{1, 1, 1}));
    EXPECT_EQ(Write(6, 20, {0, 0, 1, 1, 0, 1, 1, 1, 0, 1}), 1);
    EXPECT_EQ(Read(6, 20, 10), (std::vector<double>{0, 0, 1, 1, 0, 1, 1, 1, 0, 1}));
}

TEST_P(SerialEndToEnd, StructuresWithTimestampsAndBlockElements)
{
    StartDriver();
    // 1610612736 s (0x6000 0000), a = 7, b = 3.5 (0x4060 0000).
    ASSERT_EQ(Write(1, 400, {0x6000, 0x0000, 7, 0x4060, 0x0000}), 1);
    IORequest r = Tag(ZSVC_READ_BLOCK, 1, 17, 0, 400, 2);
    HVALUE v = hvCreate();
    ASSERT_EQ(driver_.IO(&r, v), 1);
    double a = 0, b = 0;
    hvGetElemR64(v, 0, &a);
    hvGetElemR64(v, 1, &b);
    EXPECT_EQ(a, 7);
    EXPECT_EQ(b, 3.5);
    EXPECT_EQ(hvGetTimestamp(v), 1610612736.0);
    // Element 2 of a block of four words at 10.
    IORequest element = Tag(ZSVC_READ_BLOCK_ELEMENT, 1, 1, 0, 10, 1);
    element.blockSize = 4;
    element.element = 2;
    ASSERT_EQ(driver_.IO(&element, v), 1);
    uint32_t x = 0;
    hvGetElemU32(v, 0, &x);
    EXPECT_EQ(x, 1012u);
    hvRelease(v);
}

TEST_P(SerialEndToEnd, LargeRequestsAreSplit)
{
    StartDriver();
    std::vector<double> expected;
    for (int i = 0; i < 300; ++i)
        expected.push_back(1000 + i);
    EXPECT_EQ(Read(1, 0, 300), expected);
    std::vector<double> coils(2001);
    for (size_t i = 0; i < coils.size(); ++i)
        coils[i] = i % 3 == 0 ? 1 : 0;
    EXPECT_EQ(Write(6, 0, coils), 1) << Log();
    std::vector<double> back = Read(6, 1970, 31);
    EXPECT_EQ(back, std::vector<double>(coils.begin() + 1970, coils.end()));
}

TEST_P(SerialEndToEnd, AddressingFromOneAndTheDefaultSlave)
{
    StartDriver(1);
    EXPECT_EQ(Read(1, 1), (std::vector<double>{1000}));
    EXPECT_EQ(Read(1, 1, 1, 1000), (std::vector<double>{1000})); // N1 1000: the default slave
    EXPECT_TRUE(Read(1, 0).empty());                             // 0 cannot be sent as 0 - 1
}

TEST_P(SerialEndToEnd, ExceptionsAndTheErrorHistory)
{
    // The default addressing (from 1): the special tags take N4 = 0, as the driver's own
    // address check requires of 9998, since they put nothing on the wire.
    StartDriver(1, 1);
    EXPECT_TRUE(Read(1, 5000).empty());
    IORequest status = Tag(ZSVC_READ_BLOCK, 1, 9999, 0, 0, 5);
    HVALUE v = hvCreate();
    ASSERT_EQ(driver_.IO(&status, v), 1);
    uint32_t code = 0, n4 = 0;
    hvGetElemU32(v, 0, &code);
    hvGetElemU32(v, 3, &n4);
    EXPECT_EQ(code, 2u);
    EXPECT_EQ(n4, 5000u);
    IORequest history = Tag(ZSVC_READ_BLOCK, 0, 9998, 0, 0, 2);
    ASSERT_EQ(driver_.IO(&history, v), 1);
    ASSERT_GE(hvListCount(v), 1u);
    uintptr_t pos = 0;
    HVALUE last = 0;
    for (HVALUE e = hvListFirst(v, &pos); e != 0; e = hvListNext(v, &pos))
        last = e;
    const char* message = nullptr;
    int32_t errorClass = 0;
    hvGetElemI32(last, 0, &errorClass);
    hvGetElemStr(last, 1, &message);
    EXPECT_EQ(errorClass, 7);
    EXPECT_STREQ(message, "MODBUS exception response - type 2(ILLEGAL DATA ADDRESS)!");
    // Read once more: the history is empty now.
    ASSERT_EQ(driver_.IO(&history, v), 1);
    EXPECT_EQ(hvListCount(v), 0u);
    // Clearing the exception status.
    IORequest clear = Tag(ZSVC_WRITE_VALUE, 1, 9999, 0, 0);
    HVALUE zero = hvCreate();
    hvSetU32(zero, 0);
    EXPECT_EQ(driver_.IO(&clear, zero), 1);
    ASSERT_EQ(driver_.IO(&status, v), 1);
    hvGetElemU32(v, 0, &code);
    EXPECT_EQ(code, 0u);
    hvRelease(zero);
    hvRelease(v);
}

TEST_P(SerialEndToEnd, BroadcastWritesAndRefusedRequests)
{
    StartDriver();
    EXPECT_EQ(Write(1, 300, {77}, 0), 1);    // broadcast: sent, nothing awaited
    EXPECT_TRUE(Read(1, 0, 1, 0).empty());   // a read cannot be broadcast
    EXPECT_EQ(Write(7, 0, {1}), -1);         // the operation has no write function
    EXPECT_TRUE(Read(99, 0).empty());        // no such operation
    EXPECT_TRUE(Read(1, 0, 1, 300).empty()); // no such slave address
    EXPECT_NE(Log().find("ERROR: operation does not allow writting!"), std::string::npos);
    EXPECT_NE(Log().find("Error: invalid n2 - no Modbus Operation = 99 configured!"), std::string::npos);
    EXPECT_EQ(Read(1, 0), (std::vector<double>{1000})) << Log(); // and the line is still good
}

// What only pymodbus serves: the exception status byte (7) and file records written (21);
// its answer to a file record read (20) carries no record, which the driver refuses, and the
// line is good again for the next request.
class PymodbusOnly : public SerialEndToEnd {};

TEST_P(PymodbusOnly, ExceptionStatusAndFileRecords)
{
    StartDriver();
    EXPECT_EQ(Read(18, 0), (std::vector<double>{0}));
    EXPECT_EQ(Write(19, 3, {5, 6}, 1), 1);
    EXPECT_TRUE(Read(19, 3, 2).empty());
    EXPECT_EQ(Read(1, 0), (std::vector<double>{1000}));
}

INSTANTIATE_TEST_SUITE_P(Peers, PymodbusOnly,
                         ::testing::Values(Peer{"PymodbusRtu", 0, true}, Peer{"PymodbusAscii", 1, true}),
                         [](const ::testing::TestParamInfo<Peer>& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Peers, SerialEndToEnd,
                         ::testing::Values(Peer{"PymodbusRtu", 0, true}, Peer{"PymodbusAscii", 1, true},
                                           Peer{"LibmodbusRtu", 0, false}),
                         [](const ::testing::TestParamInfo<Peer>& info) { return std::string(info.param.name); });

} // namespace
