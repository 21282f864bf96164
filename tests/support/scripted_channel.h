// A physical layer whose channel follows a script, and a host object that records what the
// layer reports. They exercise the connection policy without a device.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "driver/io_host.h"
#include "phys/physical_layer.h"
#include "phys/physical_layer_factory.h"
#include "zolan/status.h"

namespace testing_support {

// The public atomics are the script, which a test may change while the driver runs on another
// thread. The gate, the cancel flag, the input queue and the sent frames are guarded by m_. Every
// wait is on cv_, so Feed, OpenConnectGate and CancelBlocking all notify it.
class ScriptedLayer : public CPhysicalLayer {
public:
    ScriptedLayer(CIOGlobals* globals, IChannelOwner* owner, const CConfigData& store)
        : CPhysicalLayer(globals, owner, store)
    {
    }

    // Script.
    std::atomic<bool> initializeResult{true};
    std::atomic<bool> connectResult{true};
    std::atomic<bool> lose{false};     // the next IsConnectionLost answers true
    std::atomic<bool> incoming{false}; // the next AcceptIncoming answers true
    std::atomic<int32_t> passive{0};
    std::atomic<bool> sendResult{true};
    // Connect waits while the gate is closed (until CancelBlocking or Open).
    void CloseConnectGate()
    {
        // Only a Connect that reaches its wait while the gate is closed blocks. A Connect already
        // past its wait is not held back.
        std::lock_guard<std::mutex> g(m_);
        connectGateClosed_ = true;
    }
    void OpenConnectGate()
    {
        std::lock_guard<std::mutex> g(m_);
        connectGateClosed_ = false;
        // Wakes a Connect blocked at its wait so that it checks the gate again.
        cv_.notify_all();
    }
    // Answers each frame sent with the bytes it returns (fed to Read).
    std::function<std::vector<uint8_t>(const std::vector<uint8_t>&)> responder;
    // Bytes that Read hands out.
    void Feed(const std::vector<uint8_t>& bytes)
    {
        std::lock_guard<std::mutex> g(m_);
        input_.insert(input_.end(), bytes.begin(), bytes.end());
        // Wakes a Read waiting for more bytes, which then goes on taking them before its deadline.
        cv_.notify_all();
    }

    // Observations.
    std::atomic<int> connectCalls{0};
    std::atomic<int> disconnectCalls{0};
    std::atomic<bool> inConnect{false};
    std::atomic<int> readCalls{0};
    // The bytes fed but not yet taken by Read, for checking that a frame was fully consumed or
    // left alone.
    size_t Pending()
    {
        std::lock_guard<std::mutex> g(m_);
        return input_.size();
    }
    std::vector<std::vector<uint8_t>> Sent()
    {
        std::lock_guard<std::mutex> g(m_);
        return sent_;
    }

    int32_t ReadByte(uint8_t* byte) override { return Read(byte, 1); }
    // Takes queued bytes until count is reached, or until no more bytes come before Timeout() ms
    // after the call began. Bytes taken before a time-out stay in buffer and are gone from the
    // queue. For example, count 4 with 2 bytes queued and nothing fed gives ZE_TIMEOUT, buffer
    // holds 2 bytes, the queue is empty and OnBytesReceived(2) is called.
    int32_t Read(uint8_t* buffer, uint32_t count) override
    {
        ++readCalls;
        std::unique_lock<std::mutex> g(m_);
        uint32_t got = 0;
        // The deadline is fixed once, so the whole call is bounded by Timeout(), however the bytes
        // trickle in.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(Timeout());
        while (got < count) {
            if (!input_.empty()) {
                buffer[got++] = input_.front();
                input_.pop_front();
                continue;
            }
            // A spurious wake-up only loops back to the queue check. After CancelBlocking, Read
            // stops as soon as the queue is empty instead of waiting.
            if (cancelled_ || cv_.wait_until(g, deadline) == std::cv_status::timeout)
                break;
        }
        // Partial arrivals are reported too, before the time-out is returned.
        if (got > 0)
            OnBytesReceived(got);
        return got == count ? ZS_OK : ZE_TIMEOUT;
    }
    bool Initialize() override { return initializeResult; }
    // Counts the call and exposes inConnect, so a test can see the driver held at a closed gate. A
    // cancelled wait returns false even when connectResult is true.
    bool Connect() override
    {
        ++connectCalls;
        inConnect = true;
        bool cancelled;
        {
            std::unique_lock<std::mutex> g(m_);
            // The predicate form returns at once when the gate is open or cancel was already set,
            // and ignores spurious wake-ups.
            cv_.wait(g, [this] { return !connectGateClosed_ || cancelled_; });
            cancelled = cancelled_;
        }
        inConnect = false;
        // connectResult is read after the wait, so a test may change it while Connect is blocked.
        return connectResult && !cancelled;
    }
    bool Send(DataBuffer* frame) override
    {
        // A refused send records nothing and reports no bytes sent.
        if (!sendResult)
            return false;
        // Copied before the lock is taken, so the guarded section holds only the append.
        std::vector<uint8_t> bytes(frame->Data(), frame->Data() + frame->Length());
        {
            std::lock_guard<std::mutex> g(m_);
            sent_.push_back(bytes);
        }
        OnBytesSent(static_cast<uint32_t>(frame->Length()));
        // The responder runs outside m_: Feed locks m_ itself, and std::mutex is not recursive.
        // Its answer is queued before Send returns, so the driver's next Read finds it without
        // waiting. An empty answer queues nothing, and that Read times out.
        if (responder)
            Feed(responder(bytes));
        return true;
    }
    void Poll() override {}
    // exchange consumes the flag, so one set gives exactly one true answer. The same holds for
    // AcceptIncoming.
    bool IsConnectionLost() override { return lose.exchange(false); }
    bool AcceptIncoming() override { return incoming.exchange(false); }
    bool HasPendingInput() override { return false; }
    void Disconnect() override { ++disconnectCalls; }
    void Terminate() override {}
    // cancelled_ is never cleared in this class. It releases any waiting Connect or Read, and
    // every later one returns without waiting.
    void CancelBlocking() override
    {
        std::lock_guard<std::mutex> g(m_);
        cancelled_ = true;
        cv_.notify_all();
    }
    int32_t IsPassive() override { return passive; }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool connectGateClosed_ = false;
    bool cancelled_ = false;
    std::deque<uint8_t> input_;
    std::vector<std::vector<uint8_t>> sent_;
};

// A host object whose answer to a frame is a fixed number of bytes pulled through sgets, and
// whose physical layer is a ScriptedLayer.
class TestHost : public CIOHost {
public:
    TestHost(CIOGlobals* globals, HVALUE settings) : CIOHost(globals, settings) {}

    // The byte count ReceiveFrame requests for each answer. With the default of 1, a single queued
    // byte completes a frame.
    std::atomic<uint32_t> answerLength{1};
    std::atomic<int> connectedCalls{0};
    std::atomic<int> disconnectedCalls{0};
    // Runs inside OnChannelConnected, after the count is raised, on the thread that reports the
    // connection.
    std::function<void(TestHost&)> onConnected;
    // When set, it replaces the base class's layer creation, and its status is returned unchanged.
    std::function<int32_t(CPhysicalLayer**)> createLayer;
    ScriptedLayer* lastLayer = nullptr;

    // The second buffer is ignored: every frame's answer is simply answerLength bytes.
    int32_t ReceiveFrame(DataBuffer* receive, DataBuffer*) override { return Sgets(receive, answerLength); }
    int32_t OnChannelConnected() override
    {
        ++connectedCalls;
        if (onConnected)
            onConnected(*this);
        return ZS_OK;
    }
    int32_t OnChannelDisconnected() override
    {
        ++disconnectedCalls;
        return ZS_OK;
    }

    // The texts of the queued events, taking them out of the queue.
    std::vector<std::string> TakeEventTexts()
    {
        // Each event becomes "type/source/number text". For example, an event {0, -1, 6, "Physical
        // layer connected!"} gives "0/-1/6 Physical layer connected!". The -9 starting values
        // appear for any number the getter leaves unset, and a null text becomes empty.
        std::vector<HVALUE> events;
        TakeEvents(events);
        std::vector<std::string> texts;
        for (HVALUE e : events) {
            const char* text = nullptr;
            int32_t type = -9, source = -9, number = -9;
            hvGetElemI32(e, 0, &type);
            hvGetElemI32(e, 1, &source);
            hvGetElemI32(e, 2, &number);
            hvGetElemStr(e, 3, &text);
            texts.push_back(std::to_string(type) + "/" + std::to_string(source) + "/" + std::to_string(number) + " " +
                            (text != nullptr ? text : ""));
            // Released only after its text has been copied into the std::string, since text points
            // into the event.
            hvRelease(e);
        }
        return texts;
    }

protected:
    // Protected, so tests cannot declare a TestHost as a local or delete one themselves.
    ~TestHost() override = default;
    int32_t CreatePhysicalLayer(CPhysicalLayer** layer) override
    {
        if (createLayer)
            return createLayer(layer);
        return CIOHost::CreatePhysicalLayer(layer);
    }
};

} // namespace testing_support
