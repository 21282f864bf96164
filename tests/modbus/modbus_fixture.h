// A host with a scripted channel and a framing layer on it: frames go out to the script,
// which answers with the bytes a test gives.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "modbus/crc.h"
#include "modbus/exception_reporter.h"
#include "modbus/modbus_ascii_layer.h"
#include "modbus/modbus_rtu_layer.h"
#include "support/log_capture.h"
#include "support/scripted_channel.h"
#include "support/wait_until.h"

namespace testing_support {

using Bytes = std::vector<uint8_t>;

// An RTU frame: the bytes and their CRC, low byte first.
inline Bytes WithCrc(Bytes bytes)
{
    uint16_t crc = ModbusLayer::Crc16(bytes.data(), bytes.size());
    bytes.push_back(static_cast<uint8_t>(crc & 0xFF));
    bytes.push_back(static_cast<uint8_t>(crc >> 8));
    return bytes;
}

// An ASCII frame of the bytes with their LRC.
inline Bytes AsciiFrame(const Bytes& bytes, bool lowerCase = false, const char* end = "\r\n")
{
    const char* digits = lowerCase ? "0123456789abcdef" : "0123456789ABCDEF";
    Bytes out = {':'};
    Bytes all = bytes;
    all.push_back(ModbusLayer::Lrc(bytes.data(), bytes.size()));
    for (uint8_t b : all) {
        out.push_back(static_cast<uint8_t>(digits[b >> 4]));
        out.push_back(static_cast<uint8_t>(digits[b & 15]));
    }
    for (const char* c = end; *c != '\0'; ++c)
        out.push_back(static_cast<uint8_t>(*c));
    return out;
}

// A device that never stops sending garbage: one byte to the scripted channel every periodMs,
// until this object goes (or limitMs have passed).
class Trickle {
public:
    Trickle(ScriptedLayer* layer, uint8_t byte, int periodMs, int limitMs = 30000)
    {
        thread_ = std::thread([this, layer, byte, periodMs, limitMs] {
            const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
            std::unique_lock<std::mutex> g(m_);
            while (!stop_ && std::chrono::steady_clock::now() < end) {
                layer->Feed({byte});
                ++fed_;
                cv_.wait_for(g, std::chrono::milliseconds(periodMs), [this] { return stop_; });
            }
        });
    }
    ~Trickle()
    {
        {
            std::lock_guard<std::mutex> g(m_);
            stop_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }
    int Fed() const { return fed_; }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool stop_ = false;
    std::atomic<int> fed_{0};
    std::thread thread_;
};

class FramingHost : public TestHost {
public:
    using TestHost::TestHost;
    ModbusLayer::CModbusLayer* framing = nullptr;
    int32_t ReceiveFrame(DataBuffer* receive, DataBuffer* sent) override
    {
        int32_t status = framing->ReceiveFrame(*receive, *sent);
        if (status < 0)
            framing->SetLastReceiveStatus(status);
        return status;
    }

protected:
    ~FramingHost() override = default;
};

class FramingTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        framing_.reset();
        if (host_ != nullptr) {
            host_->GoOffline();
            host_->Release();
        }
        log_.globals()->LinkErrorHistory(nullptr);
    }
    // Starts a host online on a scripted channel with a framing of the mode (0 RTU, 1 ASCII).
    void Make(int mode, bool addressedFrom1 = false, uint32_t timeoutMs = 150)
    {
        CConfigData store(log_.globals());
        log_.KeepLogging(store);
        store.SetText("IO.Type", "Serial");
        store.SetNumber("IO.RecoverEnable", 1);
        store.SetNumber("IO.TimeoutMs", timeoutMs);
        HVALUE settings = hvCreate();
        store.SaveToSettings(settings);
        host_ = new FramingHost(log_.globals(), settings);
        hvRelease(settings);
        host_->createLayer = [this](CPhysicalLayer** layer) {
            layer_ = new ScriptedLayer(log_.globals(), host_, host_->Store());
            layer_->responder = [this](const Bytes& frame) {
                sent_.push_back(frame);
                return answer_;
            };
            return StartPhysicalLayer(layer_, layer);
        };
        if (mode == 1)
            framing_ = std::make_unique<ModbusLayer::CModbusASCIILayer>(log_.globals(), host_, addressedFrom1);
        else
            framing_ = std::make_unique<ModbusLayer::CModbusRTULayer>(log_.globals(), host_, addressedFrom1);
        framing_->SetExceptionReporter(&reporter_);
        host_->framing = framing_.get();
        ASSERT_EQ(host_->GoOnline(true), ZS_OK);
        ASSERT_TRUE(WaitUntil([&] { return host_->IsConnected(); }));
        log_.globals()->LinkErrorHistory(&history_);
    }
    FunctionRequest Read(uint16_t slave, uint32_t function, uint16_t start, uint16_t quantity)
    {
        FunctionRequest r;
        r.slave = slave;
        r.function = function;
        r.dataKind = ModbusHelpers::DataKindOf(function);
        r.startAddress = start;
        r.quantity = quantity;
        return r;
    }
    Bytes LastSent() const { return sent_.empty() ? Bytes{} : sent_.back(); }
    // Reads a register from a device that answers nothing but a byte of noise every 10 ms;
    // the result, and how long the read took in elapsedMs.
    int32_t ReadThroughNoise(uint8_t noise, long& elapsedMs)
    {
        answer_.clear();
        DataBuffer data;
        Trickle trickle(layer_, noise, 10);
        const auto start = std::chrono::steady_clock::now();
        const int32_t result = framing_->ExecuteRead(Read(1, 3, 0, 1), data);
        elapsedMs = ElapsedMs(start);
        EXPECT_GT(trickle.Fed(), 5);
        return result;
    }
    // The newest entry of the error history, as "class message".
    std::string LastError()
    {
        std::string last;
        ErrorEventServices::SLogError e;
        while (history_.TakeOldest(e))
            last = std::to_string(e.errorClass) + " " + e.message;
        return last;
    }

    LogCapture log_;
    FramingHost* host_ = nullptr;
    ScriptedLayer* layer_ = nullptr;
    std::unique_ptr<ModbusLayer::CModbusLayer> framing_;
    ModbusLayer::CMBExceptionReporter reporter_;
    ErrorEventServices::CErrorEventBuffer history_;
    std::vector<Bytes> sent_;
    Bytes answer_;
};

} // namespace testing_support
