// The RTU and ASCII framings over a scripted channel: frames on the wire, answers checked.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "modbus_fixture.h"

using namespace testing_support;

namespace {

Bytes Registers(uint8_t slave, uint8_t count)
{
    Bytes b = {slave, 0x03, static_cast<uint8_t>(count * 2)};
    for (uint8_t i = 0; i < count * 2; ++i)
        b.push_back(i);
    return b;
}

TEST_F(FramingTest, RtuReadOfTenRegisters)
{
    Make(0);
    answer_ = WithCrc(Registers(1, 10));
    DataBuffer data;
    ASSERT_EQ(framing_->ExecuteRead(Read(1, 3, 0, 10), data), ZS_OK);
    EXPECT_EQ(LastSent(), (Bytes{0x01, 0x03, 0x00, 0x00, 0x00, 0x0A, 0xC5, 0xCD}));
    ASSERT_EQ(data.Length(), 20u);
    EXPECT_EQ(data.At(19), 19);
    EXPECT_EQ(reporter_.Current(1).code, 0);
}

TEST_F(FramingTest, AddressedFromOneSendsTheAddressLessOne)
{
    Make(0, true);
    answer_ = WithCrc(Registers(1, 1));
    DataBuffer data;
    ASSERT_EQ(framing_->ExecuteRead(Read(1, 3, 1, 1), data), ZS_OK);
    EXPECT_EQ(LastSent()[3], 0x00);
}

TEST_F(FramingTest, CmsAddressesUseThreeBytesAboveTwoHundredFiftyFour)
{
    Make(0);
    framing_->SetCmsAddressing(true);
    struct Case {
        uint16_t slave;
        Bytes field;
    };
    for (const Case& c : {Case{300, {0xFF, 0x01, 0x2C}}, Case{254, {0xFE}}, Case{255, {0xFF, 0x00, 0xFF}}}) {
        Bytes answer = c.field;
        answer.insert(answer.end(), {0x03, 0x02, 0x12, 0x34});
        answer_ = WithCrc(answer);
        DataBuffer data;
        ASSERT_EQ(framing_->ExecuteRead(Read(c.slave, 3, 0, 1), data), ZS_OK) << c.slave;
        Bytes sent = LastSent();
        EXPECT_EQ(Bytes(sent.begin(), sent.begin() + static_cast<long>(c.field.size())), c.field);
        EXPECT_EQ(data.At(0), 0x12);
    }
}

TEST_F(FramingTest, RtuSkipsNoiseBeforeTheAddressButNotForever)
{
    Make(0);
    Bytes noisy = {0x55, 0x00, 0x07};
    Bytes answer = WithCrc(Registers(1, 1));
    noisy.insert(noisy.end(), answer.begin(), answer.end());
    answer_ = noisy;
    DataBuffer data;
    EXPECT_EQ(framing_->ExecuteRead(Read(1, 3, 0, 1), data), ZS_OK);

    answer_ = Bytes(600, 0x07);
    EXPECT_EQ(framing_->ExecuteRead(Read(1, 3, 0, 1), data), ZE_FAIL);
    EXPECT_EQ(LastError(), "2 ERROR: slave address not received after 499 retries - possibly receiving noise!");
    // Wait-silence drained what was left of the noise.
    EXPECT_EQ(layer_->Pending(), 0u);
}

TEST_F(FramingTest, ABadCrcFailsAndDrainsTheLine)
{
    Make(0);
    Bytes bad = WithCrc(Registers(1, 1));
    bad.back() ^= 0xFF;
    uint16_t crc = ModbusLayer::Crc16(bad.data(), bad.size() - 2);
    bad.insert(bad.end(), {1, 2, 3, 4, 5});
    answer_ = bad;
    DataBuffer data;
    EXPECT_EQ(framing_->ExecuteRead(Read(1, 3, 0, 1), data), ZE_FAIL);
    char expected[64];
    std::snprintf(expected, sizeof expected, "2 ERROR: invalid checksum (expected 0x%04X)!",
                  ((crc & 0xFF) << 8) | (crc >> 8));
    EXPECT_EQ(LastError(), expected);
    EXPECT_EQ(layer_->Pending(), 0u);
}

TEST_F(FramingTest, AnExceptionAnswerIsRecordedForTheSlave)
{
    Make(0);
    reporter_.SetRequestContext(1, 5, 0, 100, 2);
    answer_ = WithCrc({0x01, 0x83, 0x02});
    DataBuffer data;
    EXPECT_EQ(framing_->ExecuteRead(Read(1, 3, 0, 1), data), ZE_FAIL);
    EXPECT_EQ(reporter_.Current(1).code, 2);
    EXPECT_EQ(reporter_.Current(1).n4, 100);
    EXPECT_EQ(LastError(), "7 MODBUS exception response - type 2(ILLEGAL DATA ADDRESS)!");
    EXPECT_TRUE(log_.Contains("MODBUS exception response - type 2(ILLEGAL DATA ADDRESS)!", "DRIVER"));
}

TEST_F(FramingTest, ASilentSlaveTimesOut)
{
    Make(0);
    answer_ = {};
    DataBuffer data;
    auto t = std::chrono::steady_clock::now();
    EXPECT_EQ(framing_->ExecuteRead(Read(1, 3, 0, 1), data), ZE_TIMEOUT);
    EXPECT_LT(ElapsedMs(t), 2000);
    EXPECT_EQ(LastError(), "1 TIMEOUT ERROR: slave device does not respond!");
    // A later failure of another kind is not taken for a time-out.
    answer_ = WithCrc({0x01, 0x03, 0x02, 0x00, 0x01});
    answer_.back() ^= 0x55;
    EXPECT_EQ(framing_->ExecuteRead(Read(1, 3, 0, 1), data), ZE_FAIL);
}

TEST_F(FramingTest, AsciiFrameOfTheSameRead)
{
    Make(1);
    answer_ = AsciiFrame({0x01, 0x03, 0x02, 0xAB, 0xCD});
    DataBuffer data;
    ASSERT_EQ(framing_->ExecuteRead(Read(1, 3, 0, 10), data), ZE_FAIL); // 2 bytes where 20 were asked
    Bytes frame = LastSent();
    std::string sent(frame.begin(), frame.end());
    EXPECT_EQ(sent, ":01030000000AF2\r\n");
    answer_ = AsciiFrame({0x01, 0x03, 0x02, 0xAB, 0xCD}, true);
    ASSERT_EQ(framing_->ExecuteRead(Read(1, 3, 0, 1), data), ZS_OK);
    EXPECT_EQ(data.At(0), 0xAB);
    EXPECT_EQ(data.At(1), 0xCD);
}

TEST_F(FramingTest, AsciiTerminationAndCharacterErrors)
{
    Make(1);
    DataBuffer data;
    answer_ = AsciiFrame({0x01, 0x03, 0x02, 0x00, 0x05}, false, "41");
    EXPECT_EQ(framing_->ExecuteRead(Read(1, 3, 0, 1), data), ZS_OK);
    EXPECT_TRUE(log_.Contains("Warning: invalid termination (41h)!", "DRIVER"));
    answer_ = AsciiFrame({0x01, 0x03, 0x02, 0x00, 0x05}, false, "\rX");
    EXPECT_EQ(framing_->ExecuteRead(Read(1, 3, 0, 1), data), ZE_FAIL);
    EXPECT_EQ(LastError(), "2 ERROR: invalid ASCII character received!");
    Bytes noPrefix(60, 'x');
    answer_ = noPrefix;
    EXPECT_EQ(framing_->ExecuteRead(Read(1, 3, 0, 1), data), ZE_FAIL);
    EXPECT_TRUE(log_.Contains("ERROR: failed to read prefix!", "DRIVER"));
    Bytes badLrc = AsciiFrame({0x01, 0x03, 0x02, 0x00, 0x05});
    badLrc[badLrc.size() - 3] = '0';
    badLrc[badLrc.size() - 4] = '0';
    answer_ = badLrc;
    EXPECT_EQ(framing_->ExecuteRead(Read(1, 3, 0, 1), data), ZE_FAIL);
    EXPECT_EQ(LastError(), "2 ERROR: checksum error!");
}

TEST_F(FramingTest, AnswersFromAnotherSlaveOrFunctionAreRefused)
{
    Make(1);
    DataBuffer data;
    answer_ = AsciiFrame({0x02, 0x03, 0x02, 0x00, 0x05});
    EXPECT_EQ(framing_->ExecuteRead(Read(1, 3, 0, 1), data), ZE_FAIL);
    EXPECT_TRUE(log_.Contains("ERROR: packet received from wrong Cpu (expected=01h, received=02)!", "DRIVER"));
    answer_ = AsciiFrame({0x01, 0x04, 0x02, 0x00, 0x05});
    EXPECT_EQ(framing_->ExecuteRead(Read(1, 3, 0, 1), data), ZE_FAIL);
    EXPECT_EQ(LastError(), "2 ERROR: expected function 3, received function 4!");
}

TEST_F(FramingTest, BroadcastWritesAreSentWithoutWaiting)
{
    Make(0);
    answer_ = {};
    DataBuffer values;
    values.Append("\x00\x01\x00\x02", 4);
    FunctionRequest write = Read(0, 16, 10, 2);
    auto t = std::chrono::steady_clock::now();
    EXPECT_EQ(framing_->ExecuteWrite(write, values), ZS_OK);
    EXPECT_LT(ElapsedMs(t), 100);
    EXPECT_EQ(LastSent(), WithCrc({0x00, 0x10, 0x00, 0x0A, 0x00, 0x02, 0x04, 0x00, 0x01, 0x00, 0x02}));
    size_t sent = sent_.size();
    FunctionRequest file = Read(0, 21, 1, 2);
    EXPECT_EQ(framing_->ExecuteWrite(file, values), ZE_FAIL);
    EXPECT_EQ(sent_.size(), sent);
    EXPECT_EQ(LastError(), "3 Error: broadcast is not supported to write function 21!");
}

// The frame order reverses the data field of read answers only: a write after such a read
// checks its echo as it came.
TEST_F(FramingTest, FrameOrderReversesReadDataButNotTheEchoOfALaterWrite)
{
    Make(0);
    FunctionRequest read = Read(1, 3, 0, 2);
    read.reverseData = 1;
    answer_ = WithCrc({0x01, 0x03, 0x04, 0x00, 0x01, 0x00, 0x02});
    DataBuffer data;
    ASSERT_EQ(framing_->ExecuteRead(read, data), ZS_OK);
    EXPECT_EQ(Bytes(data.Data(), data.Data() + data.Length()), (Bytes{0x02, 0x00, 0x01, 0x00}));

    answer_ = WithCrc({0x01, 0x06, 0x00, 0x07, 0x12, 0x34});
    DataBuffer value;
    value.Append("\x12\x34", 2);
    EXPECT_EQ(framing_->ExecuteWrite(Read(1, 6, 7, 1), value), ZS_OK);
    EXPECT_EQ(LastError(), "");
    // The write carrying the frame order itself is checked the same way.
    FunctionRequest write = Read(1, 6, 7, 1);
    write.reverseData = 1;
    EXPECT_EQ(framing_->ExecuteWrite(write, value), ZS_OK);
    EXPECT_EQ(LastError(), "");
}

TEST_F(FramingTest, AnUnknownFunctionFailsBeforeAnythingIsSent)
{
    Make(0);
    DataBuffer data;
    EXPECT_EQ(framing_->ExecuteRead(Read(1, 9, 0, 1), data), ZE_UNEXPECTED);
    EXPECT_EQ(framing_->ExecuteRead(Read(1, 300, 0, 1), data), ZE_UNEXPECTED);
    EXPECT_TRUE(sent_.empty());
}

// A device that sends a byte of noise every few milliseconds and never an answer holds a
// request no longer than the receive limit: the search for the address (RTU) or for ':'
// (ASCII), and the wait for silence after it, end at the receive's deadline rather than
// after their hundreds of bytes. Bounded with a generous second of slack.
TEST_F(FramingTest, ANoisyLineEndsTheRequestAtItsDeadline)
{
    const struct {
        int mode;
        uint8_t noise;
    } cases[] = {{0, 0x07}, {1, 'x'}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        Make(c.mode, false, 150);
        long elapsed = 0;
        EXPECT_NE(ReadThroughNoise(c.noise, elapsed), ZS_OK);
        EXPECT_LT(elapsed, static_cast<long>(framing_->ReceiveLimitMs(150)) + 1000);
        TearDown();
        host_ = nullptr;
    }
}

// Threads that read through one framing layer are served one at a time in the order they come:
// a thread that was just served queues behind the others instead of overtaking them again and
// again. The slave is silent, so each read holds the layer for its short time-out. Counted in
// frames: between two frames of one thread, each other thread sends at most two (a little
// more is allowed for a thread that the scheduler holds back between its reads). The
// ThreadSanitizer run selects the case by its name.
using FramingConcurrentTest = FramingTest;

TEST_F(FramingConcurrentTest, ReadsOfSeveralThreadsAreServedInTheOrderTheyCome)
{
    Make(0, false, 5);
    answer_.clear();
    constexpr int kThreads = 4;
    constexpr int kReads = 40;
    std::atomic<int> unexpected{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            for (int n = 0; n < kReads; ++n) {
                DataBuffer data;
                if (framing_->ExecuteRead(Read(static_cast<uint16_t>(1 + i), 3, 0, 1), data) != ZE_TIMEOUT)
                    ++unexpected;
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(unexpected, 0);
    ASSERT_EQ(sent_.size(), static_cast<size_t>(kThreads * kReads));
    int longestWait[kThreads] = {};
    int last[kThreads] = {-1, -1, -1, -1};
    for (int position = 0; position < static_cast<int>(sent_.size()); ++position) {
        const int thread = sent_[static_cast<size_t>(position)].at(0) - 1;
        ASSERT_GE(thread, 0);
        ASSERT_LT(thread, kThreads);
        if (last[thread] >= 0)
            longestWait[thread] = std::max(longestWait[thread], position - last[thread] - 1);
        last[thread] = position;
    }
    for (int thread = 0; thread < kThreads; ++thread)
        EXPECT_LE(longestWait[thread], 2 * (kThreads - 1) + 2) << "thread " << thread;
}

TEST_F(FramingTest, WaitSilenceStopsAfterItsLimit)
{
    Make(0);
    layer_->Feed(Bytes(700, 0x11));
    framing_->WaitSilence();
    EXPECT_TRUE(log_.Contains("WaitSilence: limit of 502 bytes reached without finding silence!", "DRIVER"));
    EXPECT_EQ(layer_->Pending(), 700u - 502u);
}

} // namespace
