// The connection policy of the physical layer, driven by a scripted channel.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "platform/clock.h"
#include "support/log_capture.h"
#include "support/scripted_channel.h"
#include "support/wait_until.h"

using namespace testing_support;

namespace {

// Whether the wanted lines stand in lines in this order (other lines between them).
bool InOrder(const std::vector<std::string>& lines, const std::vector<std::string>& wanted)
{
    size_t next = 0;
    for (const std::string& line : lines)
        if (next < wanted.size() && line == wanted[next])
            ++next;
    return next == wanted.size();
}

struct Parameter {
    const char* name;
    uint32_t value;
};

// A scripted channel that notes a frame sent after the channel was terminated.
class WatchedLayer : public ScriptedLayer {
public:
    using ScriptedLayer::ScriptedLayer;
    std::atomic<bool> terminated{false};
    std::atomic<int> sentAfterTermination{0};
    bool Send(DataBuffer* frame) override
    {
        if (terminated)
            ++sentAfterTermination;
        return ScriptedLayer::Send(frame);
    }
    void Terminate() override
    {
        terminated = true;
        ScriptedLayer::Terminate();
    }
    // Starts the connection thread's next pass now, as a request does: after a step of the
    // clock the test need not wait for the pass that would come within a second.
    void Wake() { WakeConnectionThread(); }
    // The connection thread's passes so far (each ends with a Poll).
    std::atomic<int> passes{0};
    void Poll() override
    {
        ++passes;
        ScriptedLayer::Poll();
    }
};

class PhysicalLayerTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        Clean();
        platform::ShiftMonotonicClock(0);
    }
    // Moves the monotonic clock on by ms (the steps add up).
    void StepClock(int64_t ms)
    {
        shiftMs_ += ms;
        platform::ShiftMonotonicClock(shiftMs_);
    }
    void Clean()
    {
        if (host_ != nullptr) {
            host_->GoOffline();
            host_->Release();
            host_ = nullptr;
        }
        if (layer_ != nullptr) {
            layer_->Release();
            layer_ = nullptr;
        }
    }

    // A host with these connection parameters and a layer made for it, which the host starts
    // when it goes online. The test keeps a reference of its own to the layer.
    void Make(const std::vector<Parameter>& parameters)
    {
        Clean();
        CConfigData store(log_.globals());
        log_.KeepLogging(store);
        for (const Parameter& p : parameters)
            store.SetNumber(p.name, p.value);
        store.SetText("IO.Type", "Serial");
        HVALUE settings = hvCreate();
        store.SaveToSettings(settings);
        host_ = new TestHost(log_.globals(), settings);
        hvRelease(settings);
        layer_ = new WatchedLayer(log_.globals(), host_, host_->Store());
        host_->createLayer = [this](CPhysicalLayer** layer) {
            layer_->AddRef();
            return StartPhysicalLayer(layer_, layer);
        };
    }
    int Start() { return host_->GoOnline(true) == ZS_OK ? 1 : 0; }
    uint32_t State() const { return layer_->State(); }
    // The state turns to connected just before the event is posted and the owner told: a
    // test that looks at either waits for the owner's call too.
    bool FirstConnectDone() const { return State() == kStateConnected && host_->connectedCalls > 0; }
    // Wakes the connection thread twice and waits for each pass: the second one ran whole
    // after the call.
    bool TwoPasses()
    {
        for (int i = 0; i < 2; ++i) {
            const int before = layer_->passes;
            layer_->Wake();
            if (!WaitUntil([&] { return layer_->passes > before; }))
                return false;
        }
        return true;
    }
    std::vector<std::string> Zolan() const { return log_.Messages("ZOLAN"); }
    bool Logged(const std::string& m) const { return log_.Contains(m, "ZOLAN"); }
    bool LoggedSoon(const std::string& m, int ms = 5000) const
    {
        return WaitUntil([&] { return Logged(m); }, ms);
    }
    // Stops the layer and returns how long Stop took.
    long StopMs()
    {
        auto t = std::chrono::steady_clock::now();
        layer_->Stop();
        return ElapsedMs(t);
    }

    LogCapture log_;
    int64_t shiftMs_ = 0;
    TestHost* host_ = nullptr;
    WatchedLayer* layer_ = nullptr;
};

// The cases where callers, the connection thread and Stop meet: the ThreadSanitizer run
// selects them by this name.
using PhysicalLayerConcurrentTest = PhysicalLayerTest;

TEST_F(PhysicalLayerTest, ConnectsAtStartAndReportsEveryStepUntilStopped)
{
    Make({{"IO.TimeoutMs", 0}, {"IO.RecoverEnable", 1}});
    ASSERT_EQ(Start(), 1);
    ASSERT_TRUE(WaitUntil([&] { return FirstConnectDone(); }));
    EXPECT_EQ(layer_->Timeout(), 1000u); // 0 stands for 1000
    EXPECT_EQ(host_->connectedCalls, 1);
    layer_->Stop();
    EXPECT_EQ(State(), kStateOffline);
    EXPECT_EQ(host_->disconnectedCalls, 1);
    EXPECT_EQ(host_->TakeEventTexts(), (std::vector<std::string>{
                                           "0/-1/1 Initializing physical layer...",
                                           "0/-1/3 Physical layer initialized!",
                                           "0/-1/4 Connecting physical layer...",
                                           "0/-1/6 Physical layer connected!",
                                           "0/-1/17 Disconnecting physical layer...",
                                           "0/-1/15 Terminating physical layer...",
                                           "0/-1/16 Physical layer terminated! (0 bytes sent, 0 bytes received)",
                                       }));
    // The connection thread's lines and those of Stop, each in their order.
    std::vector<std::string> thread = {"INITIALIZING...",
                                       "INITIALIZED!",
                                       "Request handler enabled",
                                       "CONNECTING...",
                                       "CONNECTED!",
                                       "TERMINATING...",
                                       "TERMINATED! (0 bytes sent, 0 bytes received)",
                                       "Request handler disabled"};
    std::vector<std::string> stop = {"Stopping physical layer thread...",
                                     "Waiting for termination of physical layer thread...",
                                     "Physical layer thread stopped!"};
    std::vector<std::string> lines = Zolan();
    EXPECT_EQ(lines.size(), thread.size() + stop.size());
    EXPECT_TRUE(InOrder(lines, thread));
    EXPECT_TRUE(InOrder(lines, stop));
    EXPECT_EQ(lines.back(), "Physical layer thread stopped!");
}

TEST_F(PhysicalLayerTest, AFailedInitializationFailsTheStart)
{
    Make({});
    layer_->initializeResult = false;
    EXPECT_EQ(Start(), 0);
    EXPECT_EQ(State(), kStateOffline);
    EXPECT_TRUE(Logged("INITIALIZATION FAILED!"));
    std::vector<std::string> events = host_->TakeEventTexts();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1], "2/-1/2 Physical layer initialization failed!");
}

// Give-up with 0 or 1 tries, and recovery disabled, all end after the first failed attempt.
TEST_F(PhysicalLayerTest, TheFirstFailedAttemptAbortsWhenNoRetryIsAllowed)
{
    const std::vector<std::vector<Parameter>> cases = {
        {{"IO.RecoverEnable", 1}, {"IO.GiveUpEnable", 1}, {"IO.GiveUpTries", 0}},
        {{"IO.RecoverEnable", 1}, {"IO.GiveUpEnable", 1}, {"IO.GiveUpTries", 1}},
        {{"IO.RecoverEnable", 0}},
    };
    for (const auto& parameters : cases) {
        Make(parameters);
        layer_->connectResult = false;
        ASSERT_EQ(Start(), 1);
        ASSERT_TRUE(WaitUntil([&] { return State() == kStateOffline; }));
        EXPECT_EQ(layer_->connectCalls, 1);
        EXPECT_TRUE(Logged("ABORTED!"));
        EXPECT_TRUE(Logged("ABORTING... (maximum number of reconnections was exceeded)"));
        std::vector<std::string> events = host_->TakeEventTexts();
        ASSERT_GE(events.size(), 3u);
        EXPECT_EQ(events[events.size() - 3], "2/-1/5 Failed to connect physical layer!");
        EXPECT_EQ(events[events.size() - 2], "0/-1/17 Disconnecting physical layer...");
        EXPECT_EQ(events.back(), "2/-1/18 Physical layer aborted (exhausted all retries)!");
        // The idle abort wakes at once for Stop.
        EXPECT_LT(StopMs(), 1000);
    }
}

TEST_F(PhysicalLayerTest, ALossWithoutRecoveryAborts)
{
    Make({{"IO.RecoverEnable", 0}});
    ASSERT_EQ(Start(), 1);
    ASSERT_TRUE(WaitUntil([&] { return FirstConnectDone(); }));
    layer_->lose = true;
    layer_->Wake();
    ASSERT_TRUE(WaitUntil([&] { return State() == kStateOffline; }));
    EXPECT_TRUE(LoggedSoon("ABORTED!"));
    EXPECT_TRUE(Logged("CONNECTION LOST!"));
    EXPECT_EQ(layer_->connectCalls, 1);
}

TEST_F(PhysicalLayerTest, ALossSoonAfterTheLastAttemptIsPostponedThenRetried)
{
    Make({{"IO.RecoverEnable", 1}, {"IO.RecoverPeriodSec", 30}});
    ASSERT_EQ(Start(), 1);
    ASSERT_TRUE(WaitUntil([&] { return FirstConnectDone(); }));
    layer_->lose = true;
    layer_->Wake();
    EXPECT_TRUE(LoggedSoon("RECONNECT POSTPONED!"));
    EXPECT_EQ(layer_->connectCalls, 1);
    // Once the period since the attempt has passed, the periodic retry connects.
    StepClock(30 * 1000);
    layer_->Wake();
    ASSERT_TRUE(WaitUntil([&] { return State() == kStateConnected && layer_->connectCalls == 2; }));
    ASSERT_TRUE(LoggedSoon("RECONNECTED!")); // written after the event
    std::vector<std::string> events = host_->TakeEventTexts();
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[events.size() - 2], "0/-1/12 Reconnecting physical layer (retry #0)...");
    EXPECT_EQ(events.back(), "0/-1/14 Physical layer reconnected (on retry #0)!");
}

TEST_F(PhysicalLayerTest, ALossLongAfterTheLastAttemptReconnectsAtOnce)
{
    Make({{"IO.RecoverEnable", 1}, {"IO.RecoverPeriodSec", 30}});
    ASSERT_EQ(Start(), 1);
    ASSERT_TRUE(WaitUntil([&] { return FirstConnectDone(); }));
    StepClock(31000);
    layer_->lose = true;
    layer_->Wake();
    ASSERT_TRUE(WaitUntil([&] { return layer_->connectCalls == 2 && State() == kStateConnected; }));
    ASSERT_TRUE(LoggedSoon("RECONNECTED!")); // written after the event
    EXPECT_FALSE(Logged("RECONNECT POSTPONED!"));
    std::vector<std::string> events = host_->TakeEventTexts();
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events[events.size() - 3], "2/-1/7 Physical layer connection lost!");
    EXPECT_EQ(events[events.size() - 2], "0/-1/8 Reconnecting physical layer...");
    EXPECT_EQ(events.back(), "0/-1/10 Physical layer reconnected!");
}

// The last attempt just below the wrap of the 32-bit millisecond counter: the loss right
// after it is postponed, and the retry after the period (which crosses the wrap) connects.
TEST_F(PhysicalLayerTest, PostponementAndRetryHoldAcrossTheWrapOfTheTickCount)
{
    uint32_t now = platform::TickCount32();
    StepClock(static_cast<int64_t>(static_cast<uint32_t>(0xFFFFFFFFu - 500u - now)));
    ASSERT_GT(platform::TickCount32(), 0xFFFFF000u);
    Make({{"IO.RecoverEnable", 1}, {"IO.RecoverPeriodSec", 2}});
    ASSERT_EQ(Start(), 1);
    ASSERT_TRUE(WaitUntil([&] { return FirstConnectDone(); }));
    layer_->lose = true;
    layer_->Wake();
    EXPECT_TRUE(LoggedSoon("RECONNECT POSTPONED!"));
    StepClock(2000);
    layer_->Wake();
    ASSERT_TRUE(WaitUntil([&] { return layer_->connectCalls == 2 && State() == kStateConnected; }));
    EXPECT_LT(platform::TickCount32(), 0x10000u); // the counter did wrap meanwhile
}

TEST_F(PhysicalLayerTest, FailedRetriesCountUpToTheGiveUpLimit)
{
    Make({{"IO.RecoverEnable", 1}, {"IO.RecoverPeriodSec", 0}, {"IO.GiveUpEnable", 1}, {"IO.GiveUpTries", 3}});
    layer_->connectResult = false;
    ASSERT_EQ(Start(), 1);
    // Each pass retries; the test starts the passes rather than wait for them.
    for (int calls = 1; calls < 3; ++calls) {
        ASSERT_TRUE(WaitUntil([&] { return layer_->connectCalls >= calls; }));
        layer_->Wake();
    }
    ASSERT_TRUE(WaitUntil([&] { return State() == kStateOffline; }));
    EXPECT_EQ(layer_->connectCalls, 3);
    std::vector<std::string> events = host_->TakeEventTexts();
    std::vector<std::string> failures;
    for (const std::string& e : events)
        if (e.rfind("2/-1/13 ", 0) == 0 || e.rfind("2/-1/5 ", 0) == 0)
            failures.push_back(e);
    EXPECT_EQ(failures, (std::vector<std::string>{"2/-1/5 Failed to connect physical layer!",
                                                  "2/-1/13 Failed to reconnect physical layer (retry #1)!",
                                                  "2/-1/13 Failed to reconnect physical layer (retry #2)!"}));
}

// A period of 0 never drops the channel: ReconnectPolicyTest has that case.
TEST_F(PhysicalLayerTest, InactivityDropsASilentChannel)
{
    Make({{"IO.RecoverEnable", 1},
          {"IO.RecoverPeriodSec", 3600},
          {"IO.InactivityEnable", 1},
          {"IO.InactivityPeriodSec", 1}});
    ASSERT_EQ(Start(), 1);
    ASSERT_TRUE(WaitUntil([&] { return FirstConnectDone(); }));
    host_->TakeEventTexts();
    StepClock(1500);
    layer_->Wake();
    ASSERT_TRUE(WaitUntil([&] { return State() == kStateDisconnected && host_->disconnectedCalls == 1; }, 3000));
    bool found = false;
    for (const std::string& m : Zolan())
        found = found || (m.rfind("Closing connection, the channel is inactive for '", 0) == 0 &&
                          m.find("' msec (max=1000)!") != std::string::npos);
    EXPECT_TRUE(found);
    std::vector<std::string> events = host_->TakeEventTexts();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events[0], "0/-1/19 Physical layer non-responsive for 1 seconds, disconnecting...");
    EXPECT_EQ(host_->disconnectedCalls, 1);
}

TEST_F(PhysicalLayerTest, ManualModeNeverConnectsByItselfAndALossIsNoAbort)
{
    Make({{"IO.ConnectionMode", 1}, {"IO.RecoverEnable", 0}});
    ASSERT_EQ(Start(), 1);
    ASSERT_TRUE(TwoPasses());
    EXPECT_EQ(layer_->connectCalls, 0);
    EXPECT_EQ(State(), kStateDisconnected);
    layer_->incoming = true;
    layer_->Wake();
    ASSERT_TRUE(WaitUntil([&] { return FirstConnectDone(); }, 3000));
    EXPECT_TRUE(LoggedSoon("CONNECTED AUTOMATICALLY!"));
    layer_->lose = true;
    layer_->Wake();
    ASSERT_TRUE(WaitUntil([&] { return State() == kStateDisconnected; }, 3000));
    ASSERT_TRUE(TwoPasses());
    EXPECT_EQ(State(), kStateDisconnected);
    EXPECT_FALSE(Logged("ABORTED!"));
    EXPECT_EQ(layer_->connectCalls, 0);
}

TEST_F(PhysicalLayerConcurrentTest, TheStatusSaysStartingWhileTheFirstConnectRuns)
{
    Make({{"IO.RecoverEnable", 1}});
    layer_->CloseConnectGate();
    ASSERT_EQ(Start(), 1);
    ASSERT_TRUE(WaitUntil([&] { return layer_->inConnect.load(); }));
    uint32_t state = 99;
    EXPECT_EQ(layer_->GetStatus(&state), ZS_FIRST_CONNECT);
    EXPECT_EQ(state, kStateDisconnected);
    EXPECT_EQ(layer_->GetStatus(nullptr), ZE_POINTER);
    layer_->OpenConnectGate();
    ASSERT_TRUE(WaitUntil([&] { return FirstConnectDone(); }));
    EXPECT_EQ(layer_->GetStatus(&state), ZS_OK);
    EXPECT_EQ(state, kStateConnected);
}

TEST_F(PhysicalLayerConcurrentTest, StopInterruptsAConnectInProgress)
{
    Make({{"IO.RecoverEnable", 1}});
    layer_->CloseConnectGate();
    ASSERT_EQ(Start(), 1);
    ASSERT_TRUE(WaitUntil([&] { return layer_->inConnect.load(); }));
    EXPECT_LT(StopMs(), 1000);
    EXPECT_EQ(State(), kStateOffline);
}

TEST_F(PhysicalLayerTest, ExecuteWhileDisconnectedFailsAtOnce)
{
    Make({{"IO.RecoverEnable", 1}, {"IO.RecoverPeriodSec", 3600}});
    layer_->connectResult = false;
    ASSERT_EQ(Start(), 1);
    DataBuffer frame, answer;
    frame.AppendByte(1);
    ChannelStatistics statistics;
    statistics.framesSent = 7;
    auto t = std::chrono::steady_clock::now();
    EXPECT_EQ(layer_->Execute(&frame, &answer, &statistics), ZE_FAIL);
    EXPECT_LT(ElapsedMs(t), 100);
    EXPECT_EQ(statistics.failures, 1u);
    EXPECT_EQ(statistics.framesSent, 0u);
    EXPECT_TRUE(layer_->Sent().empty());
}

TEST_F(PhysicalLayerConcurrentTest, ExecuteSendsAndReceivesOnTheConnectionThread)
{
    Make({{"IO.RecoverEnable", 1}, {"IO.TimeoutMs", 200}});
    ASSERT_EQ(Start(), 1);
    ASSERT_TRUE(WaitUntil([&] { return FirstConnectDone(); }));
    host_->answerLength = 3;
    layer_->Feed({0xA1, 0xA2, 0xA3});
    DataBuffer frame, answer;
    frame.Append("\x01\x03", 2);
    ChannelStatistics statistics;
    ASSERT_EQ(layer_->Execute(&frame, &answer, &statistics), ZS_OK);
    ASSERT_EQ(answer.Length(), 3u);
    EXPECT_EQ(answer.At(2), 0xA3);
    EXPECT_EQ(statistics.framesSent, 1u);
    EXPECT_EQ(layer_->BytesSent(), 2u);
    EXPECT_EQ(layer_->BytesReceived(), 3u);
    // Nothing comes back: the timeout is counted as such.
    answer.Clear();
    EXPECT_EQ(layer_->Execute(&frame, &answer, &statistics), ZE_FAIL);
    EXPECT_EQ(statistics.receiveTimeouts, 1u);
    EXPECT_EQ(statistics.framesSent, 1u);
    layer_->sendResult = false;
    EXPECT_EQ(layer_->Execute(&frame, &answer, &statistics), ZE_FAIL);
    EXPECT_EQ(statistics.failures, 1u);
}

TEST_F(PhysicalLayerConcurrentTest, CallersAreServedOneAfterTheOther)
{
    Make({{"IO.RecoverEnable", 1}, {"IO.TimeoutMs", 2000}});
    ASSERT_EQ(Start(), 1);
    ASSERT_TRUE(WaitUntil([&] { return FirstConnectDone(); }));
    host_->answerLength = 1;
    std::atomic<int> done{0};
    int32_t results[2] = {1, 1};
    std::vector<std::thread> callers;
    for (int i = 0; i < 2; ++i)
        callers.emplace_back([&, i] {
            DataBuffer frame, answer;
            frame.AppendByte(static_cast<uint8_t>(i));
            results[i] = layer_->Execute(&frame, &answer, nullptr);
            ++done;
        });
    // Both frames cannot be out before the first answer is in.
    ASSERT_TRUE(WaitUntil([&] { return layer_->Sent().size() == 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(layer_->Sent().size(), 1u);
    EXPECT_EQ(done, 0);
    layer_->Feed({0x55});
    ASSERT_TRUE(WaitUntil([&] { return layer_->Sent().size() == 2; }));
    EXPECT_EQ(done, 1);
    layer_->Feed({0x66});
    for (auto& c : callers)
        c.join();
    EXPECT_EQ(results[0], ZS_OK);
    EXPECT_EQ(results[1], ZS_OK);
}

// Callers that keep one channel busy are served in the order they arrive: a caller that has
// just been served queues behind the others instead of overtaking them again and again. The
// device is silent, so each request holds the channel for its short time-out and a waiting
// caller is asleep when the channel is handed on. Counted in frames: between two frames of one
// caller, each other caller sends at most two (the request it had waiting, and one it may have
// posted before this caller came back); a little more is allowed for a caller that the
// scheduler holds back between its requests.
TEST_F(PhysicalLayerConcurrentTest, CallersAreServedInTheOrderTheyArrive)
{
    Make({{"IO.RecoverEnable", 1}, {"IO.TimeoutMs", 5}});
    ASSERT_EQ(Start(), 1);
    ASSERT_TRUE(WaitUntil([&] { return FirstConnectDone(); }));
    host_->answerLength = 1;
    constexpr int kCallers = 4;
    constexpr int kRequests = 40;
    std::atomic<int> unexpected{0};
    std::vector<std::thread> callers;
    for (int i = 0; i < kCallers; ++i)
        callers.emplace_back([&, i] {
            for (int n = 0; n < kRequests; ++n) {
                DataBuffer frame, answer;
                frame.AppendByte(static_cast<uint8_t>(i));
                ChannelStatistics statistics;
                if (layer_->Execute(&frame, &answer, &statistics) != ZE_FAIL || statistics.receiveTimeouts != 1)
                    ++unexpected;
            }
        });
    for (auto& c : callers)
        c.join();
    EXPECT_EQ(unexpected, 0);
    const std::vector<std::vector<uint8_t>> sent = layer_->Sent();
    ASSERT_EQ(sent.size(), static_cast<size_t>(kCallers * kRequests));
    // The most frames of others between two frames of one caller.
    int longestWait[kCallers] = {};
    int last[kCallers] = {-1, -1, -1, -1};
    for (int position = 0; position < static_cast<int>(sent.size()); ++position) {
        const int caller = sent[static_cast<size_t>(position)].at(0);
        ASSERT_LT(caller, kCallers);
        if (last[caller] >= 0)
            longestWait[caller] = std::max(longestWait[caller], position - last[caller] - 1);
        last[caller] = position;
    }
    for (int caller = 0; caller < kCallers; ++caller)
        EXPECT_LE(longestWait[caller], 2 * (kCallers - 1) + 2) << "caller " << caller;
}

TEST_F(PhysicalLayerConcurrentTest, ExecuteFromTheConnectionThreadRunsDirectly)
{
    Make({{"IO.RecoverEnable", 1}, {"IO.TimeoutMs", 200}});
    std::atomic<int32_t> result{1};
    host_->onConnected = [&](TestHost&) {
        DataBuffer frame;
        frame.AppendByte(9);
        result = layer_->Execute(&frame, nullptr, nullptr);
    };
    ASSERT_EQ(Start(), 1);
    ASSERT_TRUE(WaitUntil([&] { return host_->connectedCalls == 1 && result != 1; }));
    EXPECT_EQ(result.load(), ZS_OK);
    EXPECT_EQ(layer_->Sent().size(), 1u);
}

TEST_F(PhysicalLayerConcurrentTest, ARequestPostedAsTheChannelDropsIsCancelled)
{
    Make({{"IO.RecoverEnable", 1}, {"IO.RecoverPeriodSec", 3600}, {"IO.TimeoutMs", 3000}});
    ASSERT_EQ(Start(), 1);
    ASSERT_TRUE(WaitUntil([&] { return FirstConnectDone(); }));
    host_->answerLength = 1;
    // The first request keeps the thread busy; the second waits behind it while the loss
    // comes in.
    int32_t second = 1;
    ChannelStatistics secondStatistics;
    std::thread first([&] {
        DataBuffer frame, answer;
        frame.AppendByte(1);
        layer_->Execute(&frame, &answer, nullptr);
    });
    ASSERT_TRUE(WaitUntil([&] { return layer_->Sent().size() == 1; }));
    std::thread waiting([&] {
        DataBuffer frame, answer;
        frame.AppendByte(2);
        second = layer_->Execute(&frame, &answer, &secondStatistics);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    layer_->lose = true;
    layer_->connectResult = false;
    layer_->Feed({0x01});
    first.join();
    // The second request reaches the thread after the loss, or is refused at the door.
    waiting.join();
    EXPECT_EQ(second, ZE_FAIL);
    EXPECT_EQ(secondStatistics.failures, 1u);
    EXPECT_EQ(layer_->Sent().size(), 1u);
}

TEST_F(PhysicalLayerConcurrentTest, StopEndsARequestInProgressAndWakesItsCaller)
{
    Make({{"IO.RecoverEnable", 1}, {"IO.TimeoutMs", 30000}});
    ASSERT_EQ(Start(), 1);
    ASSERT_TRUE(WaitUntil([&] { return FirstConnectDone(); }));
    int32_t result = 1;
    std::thread caller([&] {
        DataBuffer frame, answer;
        frame.AppendByte(1);
        result = layer_->Execute(&frame, &answer, nullptr);
    });
    ASSERT_TRUE(WaitUntil([&] { return layer_->Sent().size() == 1; }));
    EXPECT_LT(StopMs(), 1000);
    caller.join();
    EXPECT_EQ(result, ZE_FAIL);
}

// Callers keep sending while the layer stops: each request runs on the live channel or
// fails, and none reaches the channel after it was terminated.
TEST_F(PhysicalLayerConcurrentTest, ExecuteRacingStopNeverUsesTheEndedChannel)
{
    Make({{"IO.RecoverEnable", 1}, {"IO.TimeoutMs", 2000}});
    layer_->responder = [](const std::vector<uint8_t>&) { return std::vector<uint8_t>{0x55}; };
    ASSERT_EQ(Start(), 1);
    ASSERT_TRUE(WaitUntil([&] { return FirstConnectDone(); }));
    host_->answerLength = 1;
    std::atomic<bool> stopped{false};
    std::atomic<int> succeeded{0};
    std::atomic<int> unexpected{0};
    std::vector<std::thread> callers;
    for (int i = 0; i < 2; ++i)
        callers.emplace_back([&] {
            // A few calls more after Stop returned: they must fail at once.
            int afterStop = 0;
            while (afterStop < 50) {
                DataBuffer frame, answer;
                frame.AppendByte(1);
                const int32_t r = layer_->Execute(&frame, &answer, nullptr);
                if (r == ZS_OK)
                    ++succeeded;
                else if (r != ZE_FAIL)
                    ++unexpected;
                if (stopped)
                    ++afterStop;
            }
        });
    ASSERT_TRUE(WaitUntil([&] { return succeeded >= 20; }));
    EXPECT_LT(StopMs(), 1000);
    stopped = true;
    for (auto& c : callers)
        c.join();
    EXPECT_TRUE(layer_->terminated);
    EXPECT_EQ(layer_->sentAfterTermination, 0);
    EXPECT_EQ(unexpected, 0);
}

TEST_F(PhysicalLayerTest, OnlyTheStatusTagIsTheBasesOwn)
{
    Make({{"IO.RecoverEnable", 1}});
    ASSERT_EQ(Start(), 1);
    ASSERT_TRUE(WaitUntil([&] { return FirstConnectDone(); }));
    HVALUE v = hvCreate();
    EXPECT_EQ(layer_->ReadTag(0, 2, nullptr, v), ZS_OK);
    int32_t state = -1;
    ASSERT_TRUE(hvGetI32(v, &state));
    EXPECT_EQ(state, 2);
    EXPECT_EQ(layer_->ReadTag(4, 0, nullptr, v), ZE_FAIL);
    EXPECT_EQ(layer_->WriteTag(0, 2, nullptr, v), ZE_FAIL);
    EXPECT_EQ(layer_->ForceDisconnect(), ZE_NOTIMPL);
    hvRelease(v);
}

} // namespace
