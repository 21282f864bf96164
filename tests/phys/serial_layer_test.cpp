// The serial physical layer behind a host object going online with "IO.Type" "Serial", on a
// real pseudo-terminal pair.
#include <gtest/gtest.h>

#include <ctime>

#include "config/config_data.h"
#include "phys/physical_layer_serial.h"
#include "serial_test_support.h"
#include "support/log_capture.h"
#include "support/scripted_channel.h"
#include "zolan/status.h"

using namespace testing_support;

namespace {

// A numeric store setting, written with SetNumber under the given name.
struct Parameter {
    const char* name;
    uint32_t value;
};

// CPU time used by the whole process, in milliseconds. It exposes a thread that busy-loops while
// the wall clock is only sleeping.
long ProcessCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    // Whole seconds give 1000 ms each, and the nanoseconds add their whole milliseconds, for
    // example 2 s and 3500000 ns give 2003.
    return static_cast<long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Each test gets a fresh pseudo-terminal pair. The driver end is handed to the serial layer, and
// the peer end plays the device.
class SerialLayerTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(pty_.Start()) << "socat did not make a pseudo-terminal pair"; }
    void TearDown() override { Reset(); }
    // Releases the layer reference before taking the host offline and releasing it. The pointers
    // are nulled, so calling it again, or from TearDown after a test already called it, does
    // nothing.
    void Reset()
    {
        if (layer_ != nullptr)
            layer_->Release();
        layer_ = nullptr;
        if (host_ != nullptr) {
            host_->GoOffline();
            host_->Release();
        }
        host_ = nullptr;
    }

    // A host whose store selects the serial layer on the device; it goes online at once.
    void GoOnline(const std::vector<Parameter>& parameters, const std::string& device)
    {
        // The store logs into the captured log, so its messages can be checked along with the
        // layer's.
        CConfigData store(log_.globals());
        log_.KeepLogging(store);
        store.SetText("IO.Type", "Serial");
        store.SetText("IO.Serial.Device", device.c_str());
        for (const Parameter& p : parameters)
            store.SetNumber(p.name, p.value);
        HVALUE settings = hvCreate();
        store.SaveToSettings(settings);
        host_ = new TestHost(log_.globals(), settings);
        // The host is built from the settings, and this function's own handle on them is released
        // right after.
        hvRelease(settings);
        // GoOnline reports success even when the device cannot be opened. Connecting and its
        // failures are reported later as events, which is why tests wait for events rather than
        // the return value.
        ASSERT_EQ(host_->GoOnline(true), ZS_OK);
        layer_ = host_->TakeLayer();
        ASSERT_NE(layer_, nullptr);
    }
    // Compares the layer's state with kStateConnected. The connection thread can change that state
    // at any moment, so a single check is only a snapshot.
    bool Connected() const { return layer_->State() == kStateConnected; }
    // Matches whole event texts only, never parts of them.
    bool HasEvent(const std::vector<std::string>& events, const std::string& text) const
    {
        for (const std::string& e : events)
            if (e == text)
                return true;
        return false;
    }

    LogCapture log_;
    PtyPair pty_;
    TestHost* host_ = nullptr;
    CPhysicalLayer* layer_ = nullptr;
};

TEST_F(SerialLayerTest, GoesOnlineAndExchangesAFrame)
{
    Peer peer(pty_.peerEnd());
    // A 500 ms time-out keeps the unanswered request at the end of the test short.
    GoOnline({{"IO.TimeoutMs", 500}, {"IO.RecoverEnable", 1}}, pty_.driverEnd());
    // The state turns connected just before the event is posted: wait for the event itself.
    std::vector<std::string> events;
    // Each poll's texts are added to the ones already seen, so an event taken in an earlier poll
    // still counts.
    ASSERT_TRUE(WaitUntil([&] {
        std::vector<std::string> more = host_->TakeEventTexts();
        events.insert(events.end(), more.begin(), more.end());
        return HasEvent(events, "0/-1/6 Physical layer connected!");
    }));
    EXPECT_TRUE(Connected());

    host_->answerLength = 3;
    // Plays the device: it answers only if exactly the request bytes 01 03 arrive. Otherwise
    // Execute times out and the byte checks fail.
    std::thread device([&] {
        if (peer.Read(2) == Bytes{0x01, 0x03})
            peer.Write({0xA1, 0xA2, 0xA3});
    });
    DataBuffer frame, answer;
    frame.Append("\x01\x03", 2);
    ChannelStatistics statistics;
    EXPECT_EQ(layer_->Execute(&frame, &answer, &statistics), ZS_OK);
    device.join();
    ASSERT_EQ(answer.Length(), 3u);
    EXPECT_EQ(answer.At(0), 0xA1);
    EXPECT_EQ(answer.At(2), 0xA3);
    EXPECT_EQ(statistics.framesSent, 1u);
    EXPECT_EQ(layer_->BytesSent(), 2u);
    EXPECT_EQ(layer_->BytesReceived(), 3u);

    // No answer: the receive time-out is counted as such.
    answer.Clear();
    // Nobody answers the second request, so it fails after the 500 ms time-out. That failure is
    // counted under receiveTimeouts.
    EXPECT_EQ(layer_->Execute(&frame, &answer, &statistics), ZE_FAIL);
    EXPECT_EQ(statistics.receiveTimeouts, 1u);
}

// The reason of a failed open reaches the host as an event of the serial source.
TEST_F(SerialLayerTest, OpenFailuresAreReportedWithTheDeviceAndTheSystemError)
{
    RecordingSpy spy;
    CSerialPort holder(log_.globals(), &spy);
    // The holder keeps the driver end open, so the layer's own open in the first case is refused
    // with 16 (device busy). The second case names a device that does not exist, which gives 2.
    ASSERT_EQ(holder.Open(pty_.driverEnd()), ZS_OK);
    const struct {
        std::string device;
        unsigned error;
    } cases[] = {{pty_.driverEnd(), 16u}, {pty_.driverEnd() + "-missing", 2u}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.device);
        // Drops the previous case's host, so each case opens on its own.
        Reset();
        // An hour-long recover period keeps the thread from retrying while the events are being
        // checked.
        GoOnline({{"IO.RecoverEnable", 1}, {"IO.RecoverPeriodSec", 3600}}, c.device);
        const std::string reason = "2/-2/0 Error opening serial port: failed to open port " + c.device +
                                   " (system error " + std::to_string(c.error) + ")";
        std::vector<std::string> events;
        ASSERT_TRUE(WaitUntil([&] {
            std::vector<std::string> more = host_->TakeEventTexts();
            events.insert(events.end(), more.begin(), more.end());
            return HasEvent(events, "2/-1/5 Failed to connect physical layer!");
        }));
        ASSERT_TRUE(HasEvent(events, reason));
        EXPECT_EQ(layer_->State(), kStateDisconnected);
    }
}

// Stop cuts a read that waits for a late answer short.
TEST_F(SerialLayerTest, GoingOfflineDoesNotWaitForAPendingRead)
{
    Peer peer(pty_.peerEnd());
    // A 10 s time-out would keep the read waiting far longer than the 2 s allowed to go offline
    // below.
    GoOnline({{"IO.TimeoutMs", 10000}, {"IO.RecoverEnable", 1}}, pty_.driverEnd());
    ASSERT_TRUE(WaitUntil([&] { return Connected(); }));
    host_->answerLength = 4;
    int32_t result = 1;
    std::thread caller([&] {
        DataBuffer frame, answer;
        frame.AppendByte(0x05);
        result = layer_->Execute(&frame, &answer, nullptr);
    });
    // Once the peer has the frame, Execute is waiting for its four-byte answer, which never comes.
    ASSERT_EQ(peer.Read(1), Bytes{0x05});
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    auto start = SteadyClock::now();
    host_->GoOffline();
    EXPECT_LT(ElapsedMs(start), 2000);
    caller.join();
    EXPECT_EQ(result, ZE_FAIL);
    EXPECT_EQ(layer_->State(), kStateOffline);
}

// A pseudo-terminal cannot report CTS: with a CTS wait the frame is never sent.
TEST_F(SerialLayerTest, WithoutCtsTheFrameIsNotSent)
{
    Peer peer(pty_.peerEnd());
    // RTS mode 2 with a CTS wait needs software edges, and the pseudo-terminal never raises CTS.
    // The 100 ms CTS time-out sets the lower bound on how long Execute takes.
    GoOnline({{"IO.RecoverEnable", 1}, {"IO.Serial.RTS", 2}, {"IO.Serial.WaitCTS", 1}, {"IO.Serial.CTSTimeoutMs", 100}},
             pty_.driverEnd());
    ASSERT_TRUE(WaitUntil([&] { return Connected(); }));
    DataBuffer frame, answer;
    frame.AppendByte(0x09);
    ChannelStatistics statistics;
    auto start = SteadyClock::now();
    EXPECT_EQ(layer_->Execute(&frame, &answer, &statistics), ZE_FAIL);
    EXPECT_GE(ElapsedMs(start), 100);
    EXPECT_EQ(statistics.failures, 1u);
    EXPECT_EQ(statistics.framesSent, 0u);
    // The peer must receive nothing within 300 ms, which proves the frame was never written.
    EXPECT_TRUE(peer.Read(1, 300).empty());
}

// Bytes nobody asked for must not keep waking the idle connection thread, and are dropped
// before the next request goes out.
TEST_F(SerialLayerTest, UnaskedBytesNeitherSpinTheThreadNorReachTheNextAnswer)
{
    Peer peer(pty_.peerEnd());
    GoOnline({{"IO.TimeoutMs", 1000}, {"IO.RecoverEnable", 1}}, pty_.driverEnd());
    ASSERT_TRUE(WaitUntil([&] { return Connected(); }));
    // Four bytes arrive while no request is pending.
    peer.Write({0xDE, 0xAD, 0xBE, 0xEF});
    const long cpuBefore = ProcessCpuMs();
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    // Over one idle second, the process may use less than 300 ms of CPU. A thread woken again and
    // again by the unread bytes would use far more.
    EXPECT_LT(ProcessCpuMs() - cpuBefore, 300);

    host_->answerLength = 2;
    std::thread device([&] {
        if (peer.Read(1) == Bytes{0x11})
            peer.Write({0x22, 0x33});
    });
    DataBuffer frame, answer;
    frame.AppendByte(0x11);
    // The answer must be 22 33 rather than the stale DE AD bytes, so the unasked input was dropped
    // before the request.
    EXPECT_EQ(layer_->Execute(&frame, &answer, nullptr), ZS_OK);
    device.join();
    ASSERT_EQ(answer.Length(), 2u);
    EXPECT_EQ(answer.At(0), 0x22);
    EXPECT_EQ(answer.At(1), 0x33);
}

} // namespace
