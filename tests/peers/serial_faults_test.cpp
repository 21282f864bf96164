// The driver against a device that the test plays on a pseudo-terminal: silence, corrupted
// answers, answers of another function or slave, CMS addresses, and requests refused before
// sending.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

#include "modbus/crc.h"
#include "phys/serial_test_support.h"
#include "support/loaded_driver.h"
#include "support/temp_dir.h"

using namespace testing_support;

namespace {

Bytes WithCrc(Bytes b)
{
    uint16_t crc = ModbusLayer::Crc16(b.data(), b.size());
    b.push_back(static_cast<uint8_t>(crc));
    b.push_back(static_cast<uint8_t>(crc >> 8));
    return b;
}

const char* const kOperations =
    "[Functions]\n"
    "Function: 1 Read: 3 Write: 16 Type: word Size: 2 FrameOrder: 0 ByteOrder: 0 WordOrder: 0 DWordOrder: 0\n"
    "[End]\n";

class ScriptedDevice : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(driver_.ok());
        ASSERT_TRUE(pty_.Start());
        peer_ = std::make_unique<Peer>(pty_.peerEnd());
        ASSERT_TRUE(peer_->IsOpen());
        device_ = std::thread([this] {
            while (running_) {
                Bytes request = peer_->Read(512, 60);
                if (request.empty())
                    continue;
                std::function<Bytes(const Bytes&)> answer;
                {
                    std::lock_guard<std::mutex> g(m_);
                    requests_.push_back(request);
                    answer = answer_;
                }
                if (answer)
                    peer_->Write(answer(request));
            }
        });
    }
    void TearDown() override
    {
        driver_.StopComm(0, 0, 0, 0);
        driver_.SetSettingsHandle(0);
        if (settings_ != 0)
            hvRelease(settings_);
        running_ = false;
        device_.join();
    }
    void Answer(std::function<Bytes(const Bytes&)> answer)
    {
        std::lock_guard<std::mutex> g(m_);
        answer_ = std::move(answer);
    }
    std::vector<Bytes> Requests()
    {
        std::lock_guard<std::mutex> g(m_);
        return requests_;
    }
    void StartDriver(int32_t cms = 0, uint32_t timeoutMs = 300, int32_t waitSilence = 1)
    {
        settings_ = MakeSettings({
            {"IO.Type", std::string("Serial")},
            {"IO.Serial.Device", pty_.driverEnd()},
            {"IO.TimeoutMs", timeoutMs},
            {"IO.Log.Enable", 1},
            {"IO.Log.Filename", logDir_.File("driver.log")},
            {"IO.RecoverEnable", 1},
            {"ModiconModbus.Olderaddr", 0},
            {"ModiconModbus.ConfigFile", std::string(kOperations)},
            {"ModiconModbus.WaitSilenceOnError", waitSilence},
            {"ModiconModbus.EnableCMSAddressing", cms},
            {"ModiconModbus.EnableErrorHistory", 1},
        });
        driver_.SetSettingsHandle(settings_);
        ASSERT_EQ(driver_.StartComm(0, 0, 0, 0), 1);
    }
    // Reads register n4 of slave n1 into a value that holds 123 before; returns the result.
    int16_t Read(uint16_t n1, uint16_t n4, HVALUE v, uint16_t n2 = 1)
    {
        hvSetU32(v, 123);
        IORequest r = Tag(ZSVC_READ_VALUE, n1, n2, 0, n4);
        return driver_.IO(&r, v);
    }
    // The class of the newest error in the history (emptying it).
    int32_t LastErrorClass()
    {
        IORequest history = Tag(ZSVC_READ_BLOCK, 0, 9998, 0, 0, 2);
        HVALUE v = hvCreate();
        int32_t last = 0;
        if (driver_.IO(&history, v) == 1) {
            uintptr_t pos = 0;
            for (HVALUE e = hvListFirst(v, &pos); e != 0; e = hvListNext(v, &pos))
                hvGetElemI32(e, 0, &last);
        }
        hvRelease(v);
        return last;
    }

    std::string Log() const { return ReadFile(logDir_.File("driver.log")); }

    TempDir logDir_;
    LoadedDriver driver_{MODBUSDRV_PATH};
    PtyPair pty_;
    std::unique_ptr<Peer> peer_;
    std::thread device_;
    std::atomic<bool> running_{true};
    std::mutex m_;
    std::function<Bytes(const Bytes&)> answer_;
    std::vector<Bytes> requests_;
    HVALUE settings_ = 0;
};

TEST_F(ScriptedDevice, ASilentSlaveTimesOutWithoutChangingTheValue)
{
    StartDriver();
    HVALUE v = hvCreate();
    auto t = std::chrono::steady_clock::now();
    EXPECT_EQ(Read(1, 0, v), -1);
    EXPECT_LT(ElapsedMs(t), 300 + 8 + 250 + 1000);
    uint32_t x = 0;
    ASSERT_TRUE(hvGetU32(v, &x));
    EXPECT_EQ(x, 123u);
    EXPECT_EQ(LastErrorClass(), 1);
    hvRelease(v);
}

TEST_F(ScriptedDevice, ACorruptedAnswerIsAProtocolErrorAndTheLineIsDrained)
{
    StartDriver();
    Answer([](const Bytes&) {
        Bytes bad = WithCrc({0x01, 0x03, 0x02, 0x00, 0x07});
        bad.back() ^= 0x5A;
        bad.insert(bad.end(), {0xAA, 0xBB, 0xCC});
        return bad;
    });
    HVALUE v = hvCreate();
    EXPECT_EQ(Read(1, 0, v), -1);
    EXPECT_EQ(LastErrorClass(), 2);
    Answer([](const Bytes&) { return WithCrc({0x01, 0x03, 0x02, 0x00, 0x07}); });
    ASSERT_EQ(Read(1, 0, v), 1);
    uint32_t x = 0;
    hvGetElemU32(v, 0, &x);
    EXPECT_EQ(x, 7u);
    hvRelease(v);
}

// A corrupted answer followed by three bytes of garbage.
Bytes BadFrameAndGarbage()
{
    Bytes bad = WithCrc({0x01, 0x03, 0x02, 0x00, 0x07});
    bad.back() ^= 0x5A;
    bad.insert(bad.end(), {0xA1, 0xB2, 0xC3});
    return bad;
}

// After an exception answer or a bad frame the line is drained until it has been quiet for the
// silence that ends a frame, not for the whole time-out (3 s here): the failed read and the
// next one take a fraction of it. The bound is generous; the old wait alone took 3 s.
TEST_F(ScriptedDevice, AfterAnExceptionOrABadFrameOnlyTheFrameSilenceIsAwaited)
{
    StartDriver(0, 3000);
    const struct {
        const char* name;
        Bytes answer;
        int32_t errorClass;
    } cases[] = {
        {"exception", WithCrc({0x01, 0x83, 0x02}), 7},
        {"bad checksum and garbage", BadFrameAndGarbage(), 2},
    };
    HVALUE v = hvCreate();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Answer([answer = c.answer](const Bytes&) { return answer; });
        auto t = std::chrono::steady_clock::now();
        EXPECT_EQ(Read(1, 0, v), -1);
        EXPECT_EQ(LastErrorClass(), c.errorClass);
        Answer([](const Bytes&) { return WithCrc({0x01, 0x03, 0x02, 0x00, 0x07}); });
        ASSERT_EQ(Read(1, 0, v), 1);
        EXPECT_LT(ElapsedMs(t), 1000);
        uint32_t x = 0;
        hvGetElemU32(v, 0, &x);
        EXPECT_EQ(x, 7u);
    }
    // The garbage behind the bad frame was read and dropped by the wait for silence (the
    // purge before a request drops bytes unseen).
    const std::string log = Log();
    EXPECT_NE(log.find("RX:  A1 B2 C3 TIMEOUT"), std::string::npos) << log;
    hvRelease(v);
}

// Without the wait for silence on error nothing is read after a bad frame: the purge before
// the next request drops the garbage unseen, and that request succeeds.
TEST_F(ScriptedDevice, WithoutTheWaitForSilenceABadFrameIsNotDrained)
{
    StartDriver(0, 3000, 0);
    Answer([](const Bytes&) { return BadFrameAndGarbage(); });
    HVALUE v = hvCreate();
    EXPECT_EQ(Read(1, 0, v), -1);
    EXPECT_EQ(LastErrorClass(), 2);
    Answer([](const Bytes&) { return WithCrc({0x01, 0x03, 0x02, 0x00, 0x07}); });
    EXPECT_EQ(Read(1, 0, v), 1);
    const std::string log = Log();
    EXPECT_EQ(log.find("A1 B2 C3"), std::string::npos) << log;
    EXPECT_NE(log.find("01 03 02 00 07 F9 86"), std::string::npos) << log;
    hvRelease(v);
}

TEST_F(ScriptedDevice, NoiseBeforeTheAddressIsSkippedAndACutAnswerTimesOut)
{
    StartDriver();
    Answer([](const Bytes&) {
        Bytes noisy = {0x00, 0x37, 0xF0};
        Bytes good = WithCrc({0x01, 0x03, 0x02, 0x00, 0x09});
        noisy.insert(noisy.end(), good.begin(), good.end());
        return noisy;
    });
    HVALUE v = hvCreate();
    ASSERT_EQ(Read(1, 0, v), 1);
    uint32_t x = 0;
    hvGetElemU32(v, 0, &x);
    EXPECT_EQ(x, 9u);
    Answer([](const Bytes&) {
        Bytes cut = WithCrc({0x01, 0x03, 0x04, 0x00, 0x09, 0x00, 0x0A});
        cut.resize(4);
        return cut;
    });
    auto t = std::chrono::steady_clock::now();
    EXPECT_EQ(Read(1, 0, v), -1);
    EXPECT_LT(ElapsedMs(t), 300 + 8 + 250 + 1000);
    EXPECT_EQ(LastErrorClass(), 1);
    hvRelease(v);
}

// A device that sends a byte of noise every 25 ms and never an answer: the read fails within
// its receive limit (twice the time-out of 300 ms), not after 500 bytes of hunting for the
// address and 502 of draining. The bound has generous slack.
TEST_F(ScriptedDevice, ANoisyLineFailsTheReadWithinItsLimit)
{
    StartDriver();
    std::atomic<bool> noisy{true};
    std::thread noise([&] {
        for (int i = 0; noisy && i < 2400; ++i) {
            peer_->Write({0x07});
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
    });
    HVALUE v = hvCreate();
    auto t = std::chrono::steady_clock::now();
    EXPECT_EQ(Read(1, 0, v), -1);
    EXPECT_LT(ElapsedMs(t), 2 * 300 + 1000);
    EXPECT_EQ(LastErrorClass(), 1);
    noisy = false;
    noise.join();
    hvRelease(v);
}

TEST_F(ScriptedDevice, AnswersOfAnotherFunctionOrSlaveAreRefused)
{
    StartDriver();
    const struct {
        const char* name;
        Bytes answer;
        int32_t errorClass;
    } cases[] = {
        {"another function", WithCrc({0x01, 0x04, 0x02, 0x00, 0x07}), 2},
        // RTU reads past every byte that is not the address it waits for: the answer of
        // slave 2 is never taken, and the read times out.
        {"another slave", WithCrc({0x02, 0x03, 0x02, 0x00, 0x07}), 1},
    };
    HVALUE v = hvCreate();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Answer([answer = c.answer](const Bytes&) { return answer; });
        EXPECT_EQ(Read(1, 0, v), -1);
        EXPECT_EQ(LastErrorClass(), c.errorClass);
        uint32_t x = 0;
        hvGetU32(v, &x);
        EXPECT_EQ(x, 123u);
    }
    hvRelease(v);
}

TEST_F(ScriptedDevice, RequestsThatCannotBeRightAreRefusedBeforeSending)
{
    StartDriver();
    HVALUE v = hvCreate();
    EXPECT_EQ(Read(1, 0, v, 7), -1); // no operation 7
    EXPECT_EQ(Read(300, 0, v), -1);  // slave 300 without CMS addressing
    EXPECT_EQ(Read(0, 0, v), -1);    // a read cannot be broadcast
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_TRUE(Requests().empty());
    EXPECT_EQ(LastErrorClass(), 3);
    hvRelease(v);
}

TEST_F(ScriptedDevice, CmsAddressesTravelAsThreeBytes)
{
    StartDriver(1);
    Answer([](const Bytes& request) {
        Bytes answer(request.begin(), request.begin() + 3); // FF 01 2C
        answer.insert(answer.end(), {0x03, 0x02, 0x01, 0x02});
        return WithCrc(answer);
    });
    HVALUE v = hvCreate();
    ASSERT_EQ(Read(300, 0, v), 1);
    uint32_t x = 0;
    hvGetElemU32(v, 0, &x);
    EXPECT_EQ(x, 0x0102u);
    ASSERT_FALSE(Requests().empty());
    EXPECT_EQ(Requests()[0], WithCrc({0xFF, 0x01, 0x2C, 0x03, 0x00, 0x00, 0x00, 0x01}));
    hvRelease(v);
}

} // namespace
